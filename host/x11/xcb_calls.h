// XcbCalls: the XCB and XTest calls of the X test equipment, taken from the
// libraries at their first use rather than linked, so that a qghost verb
// that drives no X display neither loads them nor pays for their start-up.
#ifndef QG_HOST_X11_XCB_CALLS_H_
#define QG_HOST_X11_XCB_CALLS_H_

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace qghost {

struct XcbCalls {
  decltype(&xcb_connect) connect;
  decltype(&xcb_connection_has_error) connection_has_error;
  decltype(&xcb_disconnect) disconnect;
  decltype(&xcb_get_setup) get_setup;
  decltype(&xcb_setup_roots_iterator) setup_roots_iterator;
  decltype(&xcb_screen_next) screen_next;
  decltype(&xcb_get_extension_data) get_extension_data;
  decltype(&xcb_generate_id) generate_id;
  decltype(&xcb_request_check) request_check;
  decltype(&xcb_poll_for_event) poll_for_event;
  decltype(&xcb_intern_atom) intern_atom;
  decltype(&xcb_intern_atom_reply) intern_atom_reply;
  decltype(&xcb_get_input_focus) get_input_focus;
  decltype(&xcb_get_input_focus_reply) get_input_focus_reply;
  decltype(&xcb_create_window_checked) create_window_checked;
  decltype(&xcb_change_property) change_property;
  decltype(&xcb_map_window) map_window;
  decltype(&xcb_destroy_window) destroy_window;
  decltype(&xcb_set_input_focus) set_input_focus;
  decltype(&xcb_get_keyboard_mapping) get_keyboard_mapping;
  decltype(&xcb_get_keyboard_mapping_reply) get_keyboard_mapping_reply;
  decltype(&xcb_get_keyboard_mapping_keysyms) get_keyboard_mapping_keysyms;
  decltype(&xcb_change_keyboard_mapping_checked) change_keyboard_mapping_checked;
  decltype(&xcb_translate_coordinates) translate_coordinates;
  decltype(&xcb_translate_coordinates_reply) translate_coordinates_reply;
  // libxcb-xtest.
  decltype(&xcb_test_fake_input) test_fake_input;
  xcb_extension_t* test_id;
};

// The calls, loaded once (thread-safe); null when a library or one of its
// symbols is missing. The libraries stay loaded for the process's life.
const XcbCalls* GetXcbCalls();

}  // namespace qghost

#endif  // QG_HOST_X11_XCB_CALLS_H_
