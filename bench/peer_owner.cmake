korvale_benchmark(peer_owner DEPS bridge_net)
