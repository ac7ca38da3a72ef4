# Compiler settings of the three builds of every kernel family. A family
# folder holds one source per build (<Family>Baseline.cpp, <Family>Avx2.cpp,
# <Family>Avx512.cpp) that includes the family's shared body; only these
# files get the wider target flags, so the rest of the library runs on any
# x86-64. The wide builds fuse a product followed by an addition, as their
# results are allowed to differ from the baseline in the last bits.
# FAMILY is the family's name, with the path of its folder (relative to the
# current one) in front when the library is built from another folder.
function(lh_simd_builds family)
  cmake_path(ABSOLUTE_PATH family BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE _path)
  cmake_path(GET _path PARENT_PATH _dir)
  cmake_path(GET _path FILENAME family)
  set_source_files_properties(${_dir}/${family}Baseline.cpp PROPERTIES COMPILE_OPTIONS "-O3")
  set_source_files_properties(${_dir}/${family}Avx2.cpp PROPERTIES COMPILE_OPTIONS
    "-O3;-mavx2;-mfma;-ffp-contract=fast")
  set_source_files_properties(${_dir}/${family}Avx512.cpp PROPERTIES COMPILE_OPTIONS
    "-O3;-mavx2;-mfma;-mavx512f;-mavx512bw;-mprefer-vector-width=512;-ffp-contract=fast")
endfunction()
