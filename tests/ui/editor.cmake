# editor widget tests: ferrobay_add_test(... LIBS ferrobay-ui)
