# One switch turns on AddressSanitizer and UndefinedBehaviorSanitizer for every target of the build,
# with recovery off so that the first report fails the run.
if(QZSSO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
