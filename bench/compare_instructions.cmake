# The instruction comparison tool's own checks (it is a script: bench/
# compare_instructions.py, run by hand against two builds).
find_package(Python3 COMPONENTS Interpreter QUIET)
if(TARGET Python3::Interpreter)
  add_test(NAME compare_instructions_test
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/compare_instructions_test.py)
endif()
