# One switch turns on AddressSanitizer and UndefinedBehaviorSanitizer for every target of the build,
# with recovery off so that the first report fails the run; another turns on ThreadSanitizer, which
# cannot share a process with AddressSanitizer.
option(QZSSO_TSAN "Build everything with ThreadSanitizer" OFF)
if(QZSSO_SANITIZE AND QZSSO_TSAN)
  message(FATAL_ERROR "QZSSO_SANITIZE and QZSSO_TSAN exclude each other; use one build directory for each")
endif()
if(QZSSO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
if(QZSSO_TSAN)
  # GCC refuses Boost.Asio's hand-written memory fences under ThreadSanitizer (-Werror=tsan); its
  # portable fallback uses the atomics ThreadSanitizer understands.
  add_compile_definitions(BOOST_ASIO_DISABLE_FENCED_BLOCK)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=thread)
endif()
