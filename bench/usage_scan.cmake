korvale_benchmark(usage_scan DEPS usage test_support)
