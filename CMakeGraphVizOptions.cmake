# What `cmake --graphviz` draws for docs/architecture.md (tools/architektura): the program's
# own libraries and programs, not the tests, benchmarks, fuzz targets or outside libraries.
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS "^test_.*" "^kalm_test.*" "^bench_.*" "^kalm_bench.*" "^fuzz_.*" "^kalm_links_fixture.*" ".*_autogen.*" "^kalm-instrukcja$")
