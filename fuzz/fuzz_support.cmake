# Sources of the test kit that fuzz targets link, and libraries beyond the
# engine, images and platform ones, by target. Shared by the
# fuzz build (fuzz/CMakeLists.txt) and the replay of the kept inputs in the
# tests (tests/fuzz).
set(fuzz_support_apf_decoder_fuzz ${PROJECT_SOURCE_DIR}/tests/support/t4_reference_decoder.cpp)
set(fuzz_support_engine_modem_fuzz ${PROJECT_SOURCE_DIR}/tests/support/engine/virtual_port.cpp)
set(fuzz_libs_cover_design_fuzz telvane_covers)
set(fuzz_libs_cover_values_fuzz telvane_covers)
set(fuzz_libs_hand_over_fuzz telvane_intake)
