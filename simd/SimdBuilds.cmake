# Compiler settings of the three builds of every kernel family. A family
# folder holds one source per build (<Family>Baseline.cpp, <Family>Avx2.cpp,
# <Family>Avx512.cpp) that includes the family's shared body; only these
# files get the wider target flags, so the rest of the library runs on any
# x86-64. The wider flags are what the processor levels that bind the builds
# guarantee (level 8: AVX2, FMA, BMI2; level 9: AVX-512 F, BW, VL as well).
# By default the wide builds fuse a product followed by an addition, as their
# results are allowed to differ from the baseline in the last bits; a family
# that states which steps are fused passes EXACT_ROUNDING, so that every
# build rounds each product and sum separately unless the source fuses it.
# FAMILY is the family's name, with the path of its folder (relative to the
# current one) in front when the library is built from another folder.
# AVX2_PARTS names more files of the AVX2 build (<Family>Avx2<Part>.cpp) that
# take its flags: parts of it compiled side by side.
# ALIGNED_LOOPS starts every loop of the family's builds on a 64-byte line of
# code, for a family whose short loops carry whole blocks (a steady module
# block is one held gain's loop): where the code before a loop happens to
# end would otherwise decide whether its few instructions cross a line (a
# held stereo gain's loop across two lines measured 14% slower at 512
# frames). The padding ahead of a loop runs each time the loop is entered
# (for an inner loop, every outer turn).
function(lh_simd_builds family)
  cmake_parse_arguments(A "EXACT_ROUNDING;ALIGNED_LOOPS" "" "AVX2_PARTS" ${ARGN})
  set(_contract "-ffp-contract=fast")
  if(A_EXACT_ROUNDING)
    set(_contract "-ffp-contract=off")
  endif()
  set(_align "")
  if(A_ALIGNED_LOOPS)
    set(_align ";-falign-loops=64")
  endif()
  cmake_path(ABSOLUTE_PATH family BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE _path)
  cmake_path(GET _path PARENT_PATH _dir)
  cmake_path(GET _path FILENAME family)
  set(_baseline "-O3${_align}")
  if(A_EXACT_ROUNDING)
    list(APPEND _baseline "-ffp-contract=off")
  endif()
  set_source_files_properties(${_dir}/${family}Baseline.cpp PROPERTIES COMPILE_OPTIONS "${_baseline}")
  set(_avx2 ${_dir}/${family}Avx2.cpp)
  foreach(_part IN LISTS A_AVX2_PARTS)
    list(APPEND _avx2 ${_dir}/${family}Avx2${_part}.cpp)
  endforeach()
  set_source_files_properties(${_avx2} PROPERTIES COMPILE_OPTIONS "-O3;-mavx2;-mfma;-mbmi2;${_contract}${_align}")
  set_source_files_properties(${_dir}/${family}Avx512.cpp PROPERTIES COMPILE_OPTIONS
    "-O3;-mavx2;-mfma;-mbmi2;-mavx512f;-mavx512bw;-mavx512vl;-mprefer-vector-width=512;${_contract}${_align}")
endfunction()
