# tests of src/update
set(update_test_support ${CMAKE_CURRENT_LIST_DIR}/UpdateHost.cpp ${CMAKE_CURRENT_LIST_DIR}/UpdateFixtures.cpp)
foreach(name tst_updatecheck tst_bundleseal tst_updateinstall)
    ferrobay_add_test(${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp ${update_test_support}
                      LIBS ferrobay_update Qt6::Network OpenSSL::Crypto LibArchive::LibArchive)
    target_compile_definitions(${name} PRIVATE
        FERROBAY_SIGN_BUNDLE="$<TARGET_FILE:sign-bundle>"
        FERROBAY_BUNDLE_DIR="${CMAKE_BINARY_DIR}/Ferrobay.app")
    add_dependencies(${name} sign-bundle bundle)
endforeach()
