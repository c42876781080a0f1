korvale_benchmark(attention DEPS attention term)
