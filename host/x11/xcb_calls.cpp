#include "host/x11/xcb_calls.h"

#include "support/platform/module.h"

namespace qghost {

namespace {

template <class F>
bool Take(qg::ModuleHandle library, const char* name, F* to) {
  void* symbol = library != nullptr ? qg::FindSymbol(library, name) : nullptr;
  *to = reinterpret_cast<F>(symbol);
  return symbol != nullptr;
}

bool Load(XcbCalls* x) {
  qg::ModuleHandle xcb = qg::LoadModule("libxcb.so.1");
  qg::ModuleHandle xtest = qg::LoadModule("libxcb-xtest.so.0");
  bool ok = xcb != nullptr && xtest != nullptr;
  ok &= Take(xcb, "xcb_connect", &x->connect);
  ok &= Take(xcb, "xcb_connection_has_error", &x->connection_has_error);
  ok &= Take(xcb, "xcb_disconnect", &x->disconnect);
  ok &= Take(xcb, "xcb_get_setup", &x->get_setup);
  ok &= Take(xcb, "xcb_setup_roots_iterator", &x->setup_roots_iterator);
  ok &= Take(xcb, "xcb_screen_next", &x->screen_next);
  ok &= Take(xcb, "xcb_get_extension_data", &x->get_extension_data);
  ok &= Take(xcb, "xcb_generate_id", &x->generate_id);
  ok &= Take(xcb, "xcb_request_check", &x->request_check);
  ok &= Take(xcb, "xcb_poll_for_event", &x->poll_for_event);
  ok &= Take(xcb, "xcb_intern_atom", &x->intern_atom);
  ok &= Take(xcb, "xcb_intern_atom_reply", &x->intern_atom_reply);
  ok &= Take(xcb, "xcb_get_input_focus", &x->get_input_focus);
  ok &= Take(xcb, "xcb_get_input_focus_reply", &x->get_input_focus_reply);
  ok &= Take(xcb, "xcb_create_window_checked", &x->create_window_checked);
  ok &= Take(xcb, "xcb_change_property", &x->change_property);
  ok &= Take(xcb, "xcb_map_window", &x->map_window);
  ok &= Take(xcb, "xcb_destroy_window", &x->destroy_window);
  ok &= Take(xcb, "xcb_set_input_focus", &x->set_input_focus);
  ok &= Take(xcb, "xcb_get_keyboard_mapping", &x->get_keyboard_mapping);
  ok &= Take(xcb, "xcb_get_keyboard_mapping_reply", &x->get_keyboard_mapping_reply);
  ok &= Take(xcb, "xcb_get_keyboard_mapping_keysyms", &x->get_keyboard_mapping_keysyms);
  ok &= Take(xcb, "xcb_change_keyboard_mapping_checked", &x->change_keyboard_mapping_checked);
  ok &= Take(xcb, "xcb_translate_coordinates", &x->translate_coordinates);
  ok &= Take(xcb, "xcb_translate_coordinates_reply", &x->translate_coordinates_reply);
  ok &= Take(xtest, "xcb_test_fake_input", &x->test_fake_input);
  ok &= Take(xtest, "xcb_test_id", &x->test_id);
  return ok;
}

}  // namespace

const XcbCalls* GetXcbCalls() {
  static XcbCalls calls;
  static const bool loaded = Load(&calls);
  return loaded ? &calls : nullptr;
}

}  // namespace qghost
