korvale_benchmark(documents DEPS model store test_support)
