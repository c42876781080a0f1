korvale_benchmark(usage_db DEPS usage_db test_support fmt::fmt)
