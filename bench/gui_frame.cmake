korvale_benchmark(gui_frame DEPS platform_gui)
