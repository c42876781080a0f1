korvale_benchmark(json DEPS platform_json nlohmann_json::nlohmann_json)
