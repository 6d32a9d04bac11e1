/*
 * Finds embedded SVG drawings by name, turns them into textures for a pixel size and draws them
 * tinted through ImGui. A draw runs from icon_image to draw_icon, which converts points to device
 * pixels, then to icon_texture, which resolves the name, looks in the cache and rasterises on a
 * miss. The cache sits in the shell context's memory under one key, so the callers on that context
 * share its textures.
 */
#include "icons.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "embedded.hpp"

namespace orva {

namespace {

constexpr std::string_view kFallbackIcon = "circle-help";
constexpr const char* kCacheKey = "orva.icon_textures";

ImageSource source_of(const EmbeddedFile& f) {
    std::string uri;
    // The fixed parts take 15 + 4 = 19 characters, so 24 leaves room for the whole URI in one
    // allocation.
    uri.reserve(24 + f.name.size());
    uri += "bytes://lucide/";
    uri += f.name;
    uri += ".svg";
    return ImageSource{std::move(uri), f.bytes};
}

// Rasterised icons of one context by (URI, pixel size). A failed rasterisation is kept as an
// empty texture so that it is not tried again every frame.
struct IconCache {
    std::map<std::pair<std::string, int>, shell::Texture, std::less<>> textures;
};

std::shared_ptr<IconCache> cache_of(shell::Context& ctx) {
    if (std::any* a = ctx.memory(kCacheKey)) {
        // If the key holds a value of another type, any_cast gives null and a new cache replaces
        // it.
        if (auto* p = std::any_cast<std::shared_ptr<IconCache>>(a)) return *p;
    }
    auto cache = std::make_shared<IconCache>();
    ctx.set_memory(kCacheKey, cache);
    return cache;
}

// Points to whole device pixels, kept within 1 to 1024: size 16 at scale 1.5 gives 24. A missing,
// zero or non-finite scale counts as 1.
int pixels_for(float size) {
    float scale = 1.0f;
    if (ImGui::GetCurrentContext()) scale = ImGui::GetIO().DisplayFramebufferScale.x;
    if (!std::isfinite(scale) || scale <= 0.0f) scale = 1.0f;
    float px = size * scale;
    if (!std::isfinite(px) || px < 1.0f) return 1;
    return static_cast<int>(std::lround(std::min(px, 1024.0f)));
}

}  // namespace

std::optional<std::string_view> icon_svg(std::string_view name) {
    const EmbeddedFile* f = find_embedded(embedded_icons(), name);
    if (!f) return std::nullopt;
    return f->bytes;
}

ImageSource icon(std::string_view name) {
    if (const EmbeddedFile* f = find_embedded(embedded_icons(), name)) return source_of(*f);
    const EmbeddedFile* help = find_embedded(embedded_icons(), kFallbackIcon);
    if (!help) throw std::logic_error("circle-help est embarquée");
    return source_of(*help);
}

std::span<const std::string_view> icon_names() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> v;
        for (const EmbeddedFile& f : embedded_icons()) v.push_back(f.name);
        return v;
    }();
    return names;
}

void install_image_loaders(shell::Context& ctx) { (void)cache_of(ctx); }

shell::Texture icon_texture(std::string_view name, int pixels) {
    shell::Context* ctx = shell::Context::current();
    if (!ctx || pixels <= 0) return {};
    ImageSource src = icon(name);
    auto cache = cache_of(*ctx);
    // The key uses the URI after the fallback, so unknown names share one entry. Only the URI is
    // moved out; src.bytes is still needed below.
    auto key = std::make_pair(std::move(src.uri), pixels);
    auto it = cache->textures.find(key);
    if (it != cache->textures.end()) return it->second;
    shell::Texture tex;
    if (auto img = rasterize_svg(src.bytes, pixels)) tex = ctx->load_texture(key.first, *img);
    cache->textures.emplace(std::move(key), tex);
    return tex;
}

void draw_icon(ImDrawList* list, std::string_view name, ImVec2 top_left, float size, ImU32 tint) {
    if (!list || !(size > 0.0f)) return;
    shell::Texture tex = icon_texture(name, pixels_for(size));
    if (!tex) return;
    // The drawings are square; a non-square texture would be centred in the square.
    float w = size, h = size;
    if (tex.width() > 0 && tex.height() > 0 && tex.width() != tex.height()) {
        float aspect = static_cast<float>(tex.width()) / static_cast<float>(tex.height());
        // A 2:1 texture in a square of 16 becomes 16 × 8 and starts 4 points lower.
        if (aspect > 1.0f) h = size / aspect;
        else w = size * aspect;
    }
    ImVec2 a(top_left.x + (size - w) / 2.0f, top_left.y + (size - h) / 2.0f);
    list->AddImage(tex.id(), a, ImVec2(a.x + w, a.y + h), ImVec2(0, 0), ImVec2(1, 1), tint);
}

void icon_image(std::string_view name, float size, ImU32 tint) {
    // Dummy moves the cursor, so the position has to be read first.
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    if (ImGui::IsItemVisible()) draw_icon(ImGui::GetWindowDrawList(), name, pos, size, tint);
}

}  // namespace orva
