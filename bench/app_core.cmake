korvale_benchmark(app_core DEPS app_core)
