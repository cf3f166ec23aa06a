/*
 * Converts the extension settings to and from one GVariant and wraps a stopped request's address
 * in a scheme no one serves. The type strings here must agree with the format strings used when
 * building and reading, so both directions read the same layout. The reader checks that layout
 * before anything else. stopped_request_address and address_of_stopped_request are inverses: the
 * second yields the first one's input.
 */
#include "shell/gtk/web_process/page_protocol.h"

#include <utility>

#include "shell/gtk/gobject_ref.h"

namespace shell::gtk {
namespace {

// Changing these means changing the format strings in both functions too.
constexpr const char* PAGES_TYPE = "a(ta(sb)bas)";
constexpr const char* SETTINGS_TYPE = "(a(ta(sb)bas)s)";
constexpr std::string_view STOPPED_SCHEME = "kestrova-stopped:";

}  // namespace

GVariant* settings_to_variant(const ExtensionSettings& settings) {
  GVariantBuilder pages;
  g_variant_builder_init(&pages, G_VARIANT_TYPE(PAGES_TYPE));
  for (const ExtensionPage& page : settings.pages) {
    GVariantBuilder scripts;
    g_variant_builder_init(&scripts, G_VARIANT_TYPE("a(sb)"));
    for (const ExtensionScript& script : page.scripts) {
      g_variant_builder_add(&scripts, "(sb)", script.source.c_str(),
                            static_cast<gboolean>(script.main_frame_only));
    }
    GVariantBuilder filters;
    g_variant_builder_init(&filters, G_VARIANT_TYPE("as"));
    for (const std::string& filter : page.main_frame_filters) {
      g_variant_builder_add(&filters, "s", filter.c_str());
    }
    g_variant_builder_add(&pages, "(ta(sb)bas)", static_cast<guint64>(page.id), &scripts,
                          static_cast<gboolean>(page.filter_main_frame), &filters);
  }
  return g_variant_new(SETTINGS_TYPE, &pages, settings.channel.c_str());
}

std::optional<ExtensionSettings> settings_from_variant(GVariant* data) {
  // The check makes the unchecked g_variant_get below safe to call on this data.
  if (data == nullptr || !g_variant_is_of_type(data, G_VARIANT_TYPE(SETTINGS_TYPE))) return {};
  ExtensionSettings settings;
  GVariantIter* pages = nullptr;
  const char* channel = nullptr;
  // "&s" borrows the channel from data; it is copied at once into settings.
  g_variant_get(data, "(a(ta(sb)bas)&s)", &pages, &channel);
  settings.channel = channel;
  guint64 id = 0;
  GVariantIter* scripts = nullptr;
  gboolean filter_main_frame = FALSE;
  GVariantIter* filters = nullptr;
  // g_variant_iter_loop frees the previous round's scripts and filters iterators itself; only
  // pages is freed, after the loop.
  while (g_variant_iter_loop(pages, "(ta(sb)bas)", &id, &scripts, &filter_main_frame, &filters)) {
    ExtensionPage page;
    page.id = id;
    page.filter_main_frame = filter_main_frame != FALSE;
    const char* source = nullptr;
    gboolean main_frame_only = TRUE;
    while (g_variant_iter_next(scripts, "(&sb)", &source, &main_frame_only)) {
      page.scripts.push_back({source, main_frame_only != FALSE});
    }
    const char* filter = nullptr;
    while (g_variant_iter_next(filters, "&s", &filter))
      page.main_frame_filters.emplace_back(filter);
    settings.pages.push_back(std::move(page));
  }
  g_variant_iter_free(pages);
  return settings;
}

std::string stopped_request_address(std::string_view address) {
  const std::string text(address);
  GCharPtr escaped(g_uri_escape_string(text.c_str(), nullptr, FALSE));
  return std::string(STOPPED_SCHEME) + escaped.get();
}

std::optional<std::string> address_of_stopped_request(std::string_view failed) {
  if (!failed.starts_with(STOPPED_SCHEME)) return {};
  const std::string escaped(failed.substr(STOPPED_SCHEME.size()));
  // A broken escape such as a trailing "%2" gives null, and so nothing.
  GCharPtr address(g_uri_unescape_string(escaped.c_str(), nullptr));
  if (!address) return {};
  return std::string(address.get());
}

}  // namespace shell::gtk
