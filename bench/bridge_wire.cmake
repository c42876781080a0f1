korvale_benchmark(bridge_wire DEPS bridge_wire)
