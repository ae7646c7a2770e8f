# Fake client installer (a real Windows program; tests sign a copy of it at run time).
add_executable(fake_installer WIN32 ${CMAKE_CURRENT_LIST_DIR}/fake_installer.cpp)
target_compile_options(fake_installer PRIVATE -Wall -Wextra -Werror)
target_link_options(fake_installer PRIVATE -static -static-libgcc -static-libstdc++)
add_dependencies(opener_test_support fake_installer)
