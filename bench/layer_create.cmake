korvale_benchmark(layer_create DEPS layers test_support)
