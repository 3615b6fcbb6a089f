target_sources(ferrobay_core PRIVATE)
