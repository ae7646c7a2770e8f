# Meeting-service double: the double itself is a Python program; this adds its test-side
# helper (start, control, request log) to the shared test support library.
target_sources(opener_test_support PRIVATE ${CMAKE_CURRENT_LIST_DIR}/meeting_service_double.cpp)
target_include_directories(opener_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
