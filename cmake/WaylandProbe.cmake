# The plain Wayland client the headless-compositor tests start beside (or instead of) the
# program: it is the compositor's behaviour under test there, not this program's, so it is
# built without sanitizers. Left out where libwayland-client or wayland-scanner is missing; the
# tests that need it then skip.
pkg_check_modules(WAYLAND_PROBE_DEPS QUIET IMPORTED_TARGET wayland-client)
pkg_check_modules(WAYLAND_PROBE_PROTOCOLS QUIET wayland-protocols)
find_program(WAYLAND_SCANNER wayland-scanner)
if(WAYLAND_PROBE_DEPS_FOUND AND WAYLAND_PROBE_PROTOCOLS_FOUND AND WAYLAND_SCANNER)
  pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
  set(probe_xml ${WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml)
  set(probe_gen ${PROJECT_BINARY_DIR}/wayland-probe-protocols)
  add_custom_command(
    OUTPUT ${probe_gen}/xdg-shell-client-protocol.h ${probe_gen}/xdg-shell-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${probe_gen}
    COMMAND ${WAYLAND_SCANNER} client-header ${probe_xml} ${probe_gen}/xdg-shell-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${probe_xml} ${probe_gen}/xdg-shell-protocol.c
    DEPENDS ${probe_xml} VERBATIM)
  add_executable(wayland-probe ${PROJECT_SOURCE_DIR}/tests/helpers/WaylandProbe.c
    ${probe_gen}/xdg-shell-protocol.c ${probe_gen}/xdg-shell-client-protocol.h)
  target_include_directories(wayland-probe PRIVATE ${probe_gen})
  target_link_libraries(wayland-probe PRIVATE PkgConfig::WAYLAND_PROBE_DEPS)
  set_target_properties(wayland-probe PROPERTIES
    COMPILE_OPTIONS "-Wall;-Wextra;-Wno-unused-parameter" LINK_OPTIONS "")
endif()
