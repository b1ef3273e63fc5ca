# One static library per module: every .cpp below the module's folder belongs to it, so adding a file
# needs no edit here. Includes are written from the repository root.
function(sorvel_module name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
endfunction()

# One GoogleTest executable per module, from every .cpp in tests/<Module>/; LIBRARY names the library
# under test when it is not called like the module (the application's is SorvelApp).
function(sorvel_module_tests module)
    cmake_parse_arguments(ARG "" "LIBRARY" "DEPS" ${ARGN})
    if(NOT ARG_LIBRARY)
        set(ARG_LIBRARY ${module})
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${module}/*.cpp")
    if(NOT sources)
        return()
    endif()
    set(exe test_${module})
    add_executable(${exe} ${sources} "${CMAKE_CURRENT_SOURCE_DIR}/TestMain.cpp")
    target_link_libraries(${exe} PRIVATE ${ARG_LIBRARY} ${ARG_DEPS} GTest::gtest GTest::gmock)
    target_compile_definitions(${exe} PRIVATE
        SORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        SORVEL_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
        SORVEL_PEERS_DIR="${PROJECT_SOURCE_DIR}/tests/peers")
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()

# moc must scan again whenever the set of a Qt target's sources changes. With Ninja, a header that
# arrives with a merge or as a new file is otherwise not scanned until the autogen stamp goes, so
# configuring removes the stamp when the list differs from the one of the last run.
function(sorvel_rescan_moc_on_new_sources target sources)
    string(REPLACE ";" "\n" source_list "${sources}")
    set(record "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt")
    set(previous "")
    if(EXISTS "${record}")
        file(READ "${record}" previous)
    endif()
    if(NOT previous STREQUAL source_list)
        file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
        file(WRITE "${record}" "${source_list}")
    endif()
endfunction()
