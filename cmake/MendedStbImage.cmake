# texmill_mended_stb_image(TARGET): gives TARGET, privately and ahead of the system's folders, a
# folder of the build holding texmill_stb_image.h, the header its stb_image implementation is
# built from. The header is Debian's stb_image.h with one line mended where it holds that line
# exactly once: the 4:2:2 chroma upsampler weighs the last pair of samples of each row the wrong
# way round, giving the second-to-last texel of each row (the last one when the width is odd)
# mostly the colour of the texels to its left. Any other header is used as it is; configuring
# says which was used, and runs again when the system's header changes.
function(texmill_mended_stb_image target)
  find_file(TEXMILL_STB_IMAGE_HEADER stb_image.h HINTS ${STB_INCLUDE_DIRS} REQUIRED NO_CACHE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TEXMILL_STB_IMAGE_HEADER})
  file(READ ${TEXMILL_STB_IMAGE_HEADER} header)

  set(faulty "out[i*2+0] = stbi__div4(input[w-2]*3 + input[w-1] + 2);")
  set(mended "out[i*2+0] = stbi__div4(input[w-1]*3 + input[w-2] + 2);")
  string(REPLACE "${faulty}" "" without "${header}")
  string(LENGTH "${header}" length)
  string(LENGTH "${without}" lengthWithout)
  string(LENGTH "${faulty}" lengthFaulty)
  math(EXPR count "(${length} - ${lengthWithout}) / ${lengthFaulty}")

  set(folder ${CMAKE_BINARY_DIR}/generated/stb)
  set(generated ${folder}/texmill_stb_image.h)
  if(count EQUAL 1)
    string(REPLACE "${faulty}" "${mended}" header "${header}")
    message(STATUS "stb_image: ${TEXMILL_STB_IMAGE_HEADER} with its 4:2:2 upsampler's last pair mended")
  else()
    set(header "#include <stb_image.h>\n")
    if(count EQUAL 0)
      message(STATUS "stb_image: ${TEXMILL_STB_IMAGE_HEADER} as it is (it holds no such faulty 4:2:2 upsampler line)")
    else()
      message(WARNING "stb_image: ${TEXMILL_STB_IMAGE_HEADER} as it is (its 4:2:2 upsampler's faulty line "
                      "is there ${count} times, not once)")
    endif()
  endif()
  # Written only when it differs, so that configuring again rebuilds nothing.
  file(WRITE ${generated}.new "${header}")
  file(COPY_FILE ${generated}.new ${generated} ONLY_IF_DIFFERENT)
  file(REMOVE ${generated}.new)
  # A system folder, as the header's own is: the library's code is not held to our warnings.
  target_include_directories(${target} SYSTEM BEFORE PRIVATE ${folder})
endfunction()
