korvale_benchmark(host_wire DEPS host_wire)
