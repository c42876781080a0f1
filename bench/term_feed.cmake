korvale_benchmark(term_feed DEPS term)
