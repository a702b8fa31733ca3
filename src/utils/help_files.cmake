# YAML files, atomic writes and staging files: part of quenor_utils.
target_sources(quenor_utils PRIVATE
  new_file.cpp
  atomic_write.cpp
  staging_file.cpp
  short_id.cpp
  yaml_file.cpp)
target_link_libraries(quenor_utils PUBLIC quenor_yaml quenor_runtime quenor_logging)

# They need a runtime to drive them.
quenor_test(help_file_tests
  SOURCES
    tests/atomic_write_test.cpp
    tests/short_id_test.cpp
    tests/staging_file_test.cpp
    tests/yaml_file_test.cpp
  DEPS quenor_utils quenor_error_testing)

# The log records of the YAML reads; installs the process-wide log pipeline.
quenor_test(help_file_log_tests
  SOURCES tests/yaml_file_log_test.cpp
  DEPS quenor_utils quenor_error_testing quenor_logging_testing)
