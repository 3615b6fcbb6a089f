# tests of src/update
set(update_test_support ${CMAKE_CURRENT_LIST_DIR}/UpdateHost.cpp ${CMAKE_CURRENT_LIST_DIR}/UpdateFixtures.cpp)
foreach(name tst_updatecheck tst_bundleseal tst_updateinstall tst_makerelease)
    ferrobay_add_test(${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp ${update_test_support}
                      LIBS ferrobay_update Qt6::Network OpenSSL::Crypto LibArchive::LibArchive)
    target_compile_definitions(${name} PRIVATE
        FERROBAY_SIGN_BUNDLE="$<TARGET_FILE:sign-bundle>"
        FERROBAY_BUNDLE_DIR="${CMAKE_BINARY_DIR}/Ferrobay.app"
        FERROBAY_BUILD_DIR="${CMAKE_BINARY_DIR}"
        FERROBAY_MAKE_RELEASE="${PROJECT_SOURCE_DIR}/tools/make-release")
    add_dependencies(${name} sign-bundle bundle)
endforeach()
