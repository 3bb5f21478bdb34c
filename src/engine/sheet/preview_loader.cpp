#include "engine/sheet/preview_loader.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <variant>

#include "engine/media/image_codec.hpp"
#include "engine/media/preview.hpp"
#include "engine/util/band_pool.hpp"
#include "engine/util/files.hpp"
#include "engine/util/log.hpp"
#include "engine/util/thread.hpp"

namespace korvel::sheet {

namespace {

// The triangle (linear) filter's taps for one axis: each target sample is the weighted mean of
// the source samples within the filter's reach, which widens with the reduction so every source
// pixel contributes. The weights are fixed point, scaled to sum to exactly 2^14 for every target
// sample, so a mean never overflows and a flat picture stays flat.
constexpr int weight_bits = 14;

struct Taps {
  std::vector<uint32_t> first;   // per target sample, the first source sample it reads
  std::vector<uint32_t> count;   // per target sample, how many it reads
  std::vector<uint32_t> weight;  // per target sample, `reach` weights (zero past `count`)
  uint32_t reach = 0;
};

Taps triangle_taps(uint32_t in_len, uint32_t out_len) {
  const double scale = static_cast<double>(in_len) / out_len;
  const double support = std::max(1.0, scale);
  Taps t;
  t.reach = static_cast<uint32_t>(std::ceil(support * 2)) + 3;
  t.first.resize(out_len);
  t.count.resize(out_len);
  t.weight.assign(static_cast<size_t>(out_len) * t.reach, 0);
  std::vector<double> exact(t.reach);
  for (uint32_t o = 0; o < out_len; ++o) {
    const double centre = (o + 0.5) * scale;
    const int64_t first = std::max<int64_t>(0, static_cast<int64_t>(std::floor(centre - support)));
    const int64_t last = std::min<int64_t>(
        {in_len - 1, static_cast<int64_t>(std::ceil(centre + support)), first + t.reach - 1});
    double sum = 0;
    for (int64_t i = first; i <= last; ++i) {
      const double wgt = std::max(0.0, 1.0 - std::abs((i + 0.5 - centre) / support));
      exact[static_cast<size_t>(i - first)] = wgt;
      sum += wgt;
    }
    const auto n = static_cast<uint32_t>(last - first + 1);
    uint32_t* w = &t.weight[static_cast<size_t>(o) * t.reach];
    if (sum <= 0) {
      w[0] = 1u << weight_bits;  // cannot happen for a reduction; keeps the mean defined
    } else {
      // Rounded weights, with what rounding left over given to the largest so they sum exactly.
      uint32_t total = 0, largest = 0;
      for (uint32_t k = 0; k < n; ++k) {
        w[k] = static_cast<uint32_t>(exact[k] / sum * (1u << weight_bits) + 0.5);
        total += w[k];
        if (w[k] > w[largest]) largest = k;
      }
      w[largest] = w[largest] + (1u << weight_bits) - total;
    }
    t.first[o] = static_cast<uint32_t>(first);
    t.count[o] = n;
  }
  return t;
}

// One source row filtered along its length: 8-bit RGB in, means kept with 8 fractional bits
// (16-bit samples) for the pass down the columns, so the picture is rounded once, at the end.
void fit_row(const uint8_t* row, const Taps& t, uint32_t out_w, uint16_t* to) {
  for (uint32_t o = 0; o < out_w; ++o) {
    const uint8_t* s = row + static_cast<size_t>(t.first[o]) * 3;
    const uint32_t* wt = &t.weight[static_cast<size_t>(o) * t.reach];
    uint32_t r = 0, g = 0, b = 0;
    for (uint32_t k = 0, n = t.count[o]; k < n; ++k, s += 3) {
      r += wt[k] * s[0];
      g += wt[k] * s[1];
      b += wt[k] * s[2];
    }
    constexpr int shift = weight_bits - 8;
    constexpr uint32_t half = 1u << (shift - 1);
    to[o * 3 + 0] = static_cast<uint16_t>((r + half) >> shift);
    to[o * 3 + 1] = static_cast<uint16_t>((g + half) >> shift);
    to[o * 3 + 2] = static_cast<uint16_t>((b + half) >> shift);
  }
}

// Both passes in one sweep down the picture: each target row needs a few source rows filtered
// along their length, kept in a ring of `reach` rows (each source row is filtered once, as the
// rows a target row reads only move down), and is then the weighted mean of those, computed over
// the whole row so the inner loop runs over contiguous samples. Nothing the size of the picture is
// allocated besides the result.
// One stretch of target rows, [from, to); stretches share nothing but the read-only source and
// taps, and write disjoint rows of `out`.
void fit_rows(const uint8_t* src, uint32_t w, const Taps& across, const Taps& down, uint32_t out_w,
              uint32_t from, uint32_t to_row, uint8_t* out) {
  const size_t line = static_cast<size_t>(out_w) * 3;
  std::vector<uint16_t> ring(line * down.reach);
  std::vector<uint32_t> acc(line);
  // Source rows from `down.first[from]` below this one are in the ring (the last `reach` of them).
  uint32_t filtered = down.first[from];
  for (uint32_t o = from; o < to_row; ++o) {
    const uint32_t first = down.first[o], n = down.count[o];
    for (; filtered < first + n; ++filtered) {
      fit_row(&src[static_cast<size_t>(filtered) * w * 3], across, out_w,
              &ring[(filtered % down.reach) * line]);
    }
    std::fill(acc.begin(), acc.end(), 0u);
    const uint32_t* wt = &down.weight[static_cast<size_t>(o) * down.reach];
    for (uint32_t k = 0; k < n; ++k) {
      const uint16_t* s = &ring[((first + k) % down.reach) * line];
      const uint32_t wgt = wt[k];
      for (size_t i = 0; i < line; ++i) acc[i] += wgt * s[i];
    }
    // At most 255 · 2^8 · 2^14 before the shift: within 32 bits, and at most 255 after it.
    constexpr int shift = weight_bits + 8;
    constexpr uint32_t half = 1u << (shift - 1);
    uint8_t* to = out + static_cast<size_t>(o) * line;
    for (size_t i = 0; i < line; ++i) to[i] = static_cast<uint8_t>((acc[i] + half) >> shift);
  }
}

// Stretches of at least this many target rows go to a band each, in at most `max_bands` bands.
constexpr uint32_t rows_a_band = 128;
constexpr uint32_t max_bands = 8;

std::vector<uint8_t> fit_rgb(const uint8_t* src, uint32_t w, uint32_t h, uint32_t out_w,
                             uint32_t out_h, BandPool* bands) {
  const Taps across = triangle_taps(w, out_w);
  const Taps down = triangle_taps(h, out_h);
  std::vector<uint8_t> out(static_cast<size_t>(out_w) * 3 * out_h);
  const unsigned count = bands ? std::clamp(out_h / rows_a_band, 1u, max_bands) : 1;
  const uint32_t per = (out_h + count - 1) / count;
  auto band = [&](unsigned b) {
    const uint32_t from = per * b;
    if (from < out_h) {
      fit_rows(src, w, across, down, out_w, from, std::min(out_h, from + per), out.data());
    }
  };
  if (count > 1) {
    bands->run(count, band);
  } else {
    band(0);
  }
  return out;
}

// ---- A JPEG streamed: fitted, counted and converted in stretches of target rows while it decodes

// Target rows of a stretch of a streamed picture: short, so the stretch that is left when the
// decode ends is little work; long enough that the few source rows two neighbouring stretches both
// filter are a small part of each.
constexpr uint32_t rows_a_stretch = 32;

// Anonymous memory of its own mapping, so its pages can be faulted in ahead of the writes
// (`prefault`) by another thread without touching what is written. Failure to map leaves it null.
struct Mapped {
  uint8_t* data = nullptr;
  size_t size = 0;

  Mapped() = default;
  explicit Mapped(size_t bytes) : size(bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    data = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  Mapped(Mapped&& o) noexcept : data(std::exchange(o.data, nullptr)), size(o.size) {}
  Mapped& operator=(Mapped&& o) noexcept {
    std::swap(data, o.data);
    std::swap(size, o.size);
    return *this;
  }
  ~Mapped() {
    if (data) ::munmap(data, size);
  }
  // Best effort: a kernel without MADV_POPULATE_WRITE leaves the faults to the writes.
  void prefault() const { (void)::madvise(data, size, MADV_POPULATE_WRITE); }
  // The pages of [from, to) (multiples of `page()`) given back; they read as zeros afterwards.
  void release(size_t from, size_t to) const {
    (void)::madvise(data + from, to - from, MADV_DONTNEED);
  }
  static size_t page() {
    static const size_t bytes = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return bytes;
  }
};

// The state one streamed picture shares between the decoding thread and the stretch workers. The
// decoder fills it in `begin` and then only publishes how many stretches have all their source rows
// (`ready`, under `mu`); a worker reads the rest only after it took a stretch under `mu`. Each
// stretch writes its own rows of `out` and its own counts.
struct Streamed final : media::codec::JpegRowSink {
  media::color::ColorManager* colours = nullptr;
  std::optional<media::color::Space> space;

  uint32_t src_w = 0, out_w = 0, out_h = 0;
  bool fit = false;
  Taps across, down;
  Mapped src;                // the decoded rows when they are fitted
  std::vector<uint8_t> out;  // the picture (the decoded rows themselves when not fitted)
  std::optional<std::string> icc;
  media::color::ColorManager::Conversion conversion;
  std::vector<uint32_t> needs;  // per stretch, the decoded rows it reads: [0, needs[k])
  std::vector<media::histogram::Counts> counts;
  uint32_t published = 0;  // the decoder's own copy of `ready`

  std::mutex mu;
  std::condition_variable changed;  // a stretch is ready, or the decode is over
  uint32_t ready = 0;               // guarded by mu
  uint32_t taken = 0;               // guarded by mu
  bool decoding = false;            // guarded by mu: a thread has taken the decode
  bool begun = false;               // guarded by mu: `begin` is done
  bool out_taken = false;           // guarded by mu: a thread has taken the making of `out`
  bool out_made = false;            // guarded by mu: `out` is made
  bool src_touched = false;         // guarded by mu: a thread has taken the prefault of `src`
  std::vector<bool> finished;       // guarded by mu: per stretch
  uint32_t unfinished = 0;          // guarded by mu: the first stretch not finished
  size_t released = 0;              // guarded by mu: the bytes at the start of `src` given back
  bool over = false;                // guarded by mu: the decode has ended
  Result<void> result;              // guarded by mu

  uint32_t stretches() const { return static_cast<uint32_t>(needs.size()); }

  uint8_t* begin(uint32_t width, uint32_t height, const char* profile, size_t len) override {
    src_w = width;
    fit = std::max(width, height) > preview_size;
    std::tie(out_w, out_h) =
        fit ? media::box_size(width, height, preview_size) : std::pair{width, height};
    if (fit) {
      across = triangle_taps(width, out_w);
      down = triangle_taps(height, out_h);
      src = Mapped(size_t{width} * height * 3);
      if (!src.data) return nullptr;
    } else {
      out.resize(size_t{out_w} * out_h * 3);
    }
    if (profile && len > 0) icc.emplace(profile, len);
    if (colours) conversion = colours->conversion(icc, space, true);
    for (uint32_t from = 0; from < out_h; from += rows_a_stretch) {
      const uint32_t to = std::min(out_h, from + rows_a_stretch);
      uint32_t need = to;
      if (fit) {
        need = 0;
        for (uint32_t o = from; o < to; ++o) need = std::max(need, down.first[o] + down.count[o]);
      }
      needs.push_back(need);
    }
    counts.resize(needs.size());
    finished.resize(needs.size());
    {
      std::lock_guard lock(mu);
      begun = true;
      out_made = out_taken = !fit;
    }
    changed.notify_all();
    return fit ? src.data : out.data();
  }

  void decoded(uint32_t rows) override {
    uint32_t k = published;
    while (k < stretches() && needs[k] <= rows) ++k;
    if (k == published) return;
    published = k;
    {
      std::lock_guard lock(mu);
      ready = k;
    }
    changed.notify_all();
  }

  // Stretch `k`: fitted (or taken as decoded), counted in the source's colours, then converted.
  void work(uint32_t k) {
    const uint32_t from = k * rows_a_stretch, to = std::min(out_h, from + rows_a_stretch);
    if (fit) fit_rows(src.data, src_w, across, down, out_w, from, to, out.data());
    uint8_t* rows = out.data() + size_t{from} * out_w * 3;
    const size_t pixels = size_t{to - from} * out_w;
    media::histogram::count_into(counts[k], rows, pixels);
    conversion.apply(rows, pixels);
  }

  // Stretch `k` is done (`lock` held): the decoded rows no stretch still reads are given back
  // here, on the workers while the decode goes on, rather than all at the end.
  void finish(uint32_t k, std::unique_lock<std::mutex>& lock) {
    if (!fit) return;
    finished[k] = true;
    while (unfinished < stretches() && finished[unfinished]) ++unfinished;
    const size_t row = size_t{src_w} * 3;
    // The rows below the first unfinished stretch's first row, all decoded (the stretch before it
    // was ready); the pages wholly inside them.
    size_t keep = src.size;
    if (unfinished == 0) {
      keep = 0;
    } else if (unfinished < stretches()) {
      keep = row * std::min(down.first[unfinished * rows_a_stretch], needs[unfinished - 1]);
    }
    keep -= keep % Mapped::page();
    if (keep <= released) return;
    const size_t from = std::exchange(released, keep);
    lock.unlock();
    src.release(from, keep);
    lock.lock();
  }

  // One band: stretches as they become ready; the decode itself when nobody has taken it yet (so
  // bands run one after another on a single thread still finish); back when the decode is over
  // and every stretch it made ready is taken. After a failed decode no further stretch is taken.
  // While the decoder starts, the first idle bands make the fitted picture's memory and fault in
  // the pages the decoder is about to write, which would otherwise hold the decoder up.
  void band(std::string& bytes) {
    std::unique_lock lock(mu);
    for (;;) {
      if (out_made && taken < ready) {
        const uint32_t k = taken++;
        lock.unlock();
        work(k);
        lock.lock();
        finish(k, lock);
      } else if (begun && !out_taken) {
        out_taken = true;
        lock.unlock();
        out.resize(size_t{out_w} * out_h * 3);
        lock.lock();
        out_made = true;
        changed.notify_all();
      } else if (begun && fit && !src_touched && !over) {
        src_touched = true;
        lock.unlock();
        src.prefault();
        lock.lock();
      } else if (!decoding) {
        decoding = true;
        lock.unlock();
        Result<void> r = media::codec::decode_jpeg_rows(bytes, preview_size, *this);
        std::string().swap(bytes);  // given back beside the last stretches' work
        lock.lock();
        if (!r) ready = taken;
        result = std::move(r);
        over = true;
        changed.notify_all();
      } else if (over && taken >= ready) {
        return;
      } else {
        changed.wait(lock);
      }
    }
  }
};

// A JPEG's loupe picture with its histograms: decoded at the smallest DCT scale that covers the
// fitted size, each stretch of the fitted picture fitted, counted and converted on the workers as
// soon as its source rows are decoded, so only the last stretch's work follows the decode; then
// turned to its orientation (which moves pixels only: the fit is done in the stored orientation).
Result<std::pair<media::Image, media::histogram::Paths>> stream(
    std::string bytes, media::color::ColorManager* colours,
    std::optional<media::color::Space> space, uint8_t orientation, BandPool* bands) {
  Streamed st;
  st.colours = colours;
  st.space = space;
  if (bands) {
    bands->run(max_bands, [&](unsigned) { st.band(bytes); });
  } else {
    st.band(bytes);
  }
  if (!st.result) return std::unexpected(std::move(st.result.error()));
  media::histogram::Counts counts;
  for (const auto& c : st.counts) media::histogram::add(counts, c);
  media::Image picture{st.out_w, st.out_h, media::PixelLayout::Rgb8, std::move(st.out)};
  return std::pair{media::oriented(std::move(picture), orientation),
                   media::histogram::paths(counts)};
}

}  // namespace

unsigned fit_workers() {
  return std::min(std::max(std::thread::hardware_concurrency(), 1u) - 1, max_bands - 1);
}

media::Image fit_preview(media::Image picture, BandPool* bands) {
  media::Image rgb = media::to_rgb8(std::move(picture));
  if (std::max(rgb.width, rgb.height) <= preview_size) return rgb;
  const auto [w, h] = media::box_size(rgb.width, rgb.height, preview_size);
  return media::Image{w, h, media::PixelLayout::Rgb8,
                      fit_rgb(rgb.pixels.data(), rgb.width, rgb.height, w, h, bands)};
}

PreviewResult load(const PreviewJob& job, media::color::ColorManager* colours,
                   const metadata::ExifToolSlot& exiftool, BandPool* bands) {
  PreviewResult r;
  r.path = job.path;
  r.bundle = job.bundle;
  r.tab = job.tab;
  r.orientation = job.orientation;
  auto pool = exiftool.get();
  auto source =
      media::thumbs::load_source(job.path, job.preview_source, job.orientation, pool.get());
  auto failed = [&](const std::string& text) {
    log::get("korvel::app")->warn("preview failed for {}: {}", files::path_lossy(job.path), text);
    r.error = text;
  };
  if (!source) {
    failed(source.error().text());
    return r;
  }
  std::optional<media::color::Space> space;
  if (job.colour_space <= 3) space = static_cast<media::color::Space>(job.colour_space);
  if (auto* jpeg = std::get_if<std::string>(&*source)) {
    auto made = stream(std::move(*jpeg), colours, space, job.orientation, bands);
    if (!made) {
      failed(media::ThumbError::image(made.error().text()).text());
      return r;
    }
    r.preview = std::move(*made);
    return r;
  }
  auto& decoded = std::get<media::Decoded>(*source);
  media::Image rgb = fit_preview(std::move(decoded.image), bands);
  // The histograms describe the source's colours, counted before the display conversion.
  auto paths = media::histogram::paths(media::histogram::count(rgb));
  if (colours) {
    std::optional<std::string_view> icc;
    if (decoded.icc) icc = *decoded.icc;
    colours->to_display(rgb, icc, space, true);
  }
  r.preview.emplace(std::move(rgb), std::move(paths));
  return r;
}

// The channel and the stop flag are shared with the thread; the thread itself belongs to the
// last handle, which cancels and joins it.
struct PreviewLoader::Queue {
  struct Shared {
    Channel<std::vector<PreviewJob>> batches;
    std::atomic<bool> stop{false};
  };
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  std::thread thread;

  ~Queue() {
    // Cancel: what is pending is dropped, the decode in progress ends and is not delivered.
    shared->stop = true;
    shared->batches.close();
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // the last handle went with a delivery: the thread ends by itself
    } else {
      thread.join();
    }
  }
};

Result<PreviewLoader> PreviewLoader::create(std::shared_ptr<media::color::ColorManager> colours,
                                            metadata::ExifToolSlot exiftool,
                                            std::function<bool(PreviewResult)> deliver) {
  auto queue = std::make_shared<Queue>();
  try {
    queue->thread = std::thread([shared = queue->shared, colours, exiftool, deliver] {
      thread::set_name("loupe-previews");
      auto& batches = shared->batches;
      // The fit's helpers ("loupe-fit-N"), started with the first large picture and joined when
      // this thread ends.
      BandPool bands(fit_workers(), "loupe-fit");
      std::vector<PreviewJob> pending;
      size_t next = 0;
      while (!shared->stop) {
        if (next >= pending.size()) {
          auto batch = batches.recv();
          if (!batch) return;
          pending = std::move(*batch);
          next = 0;
          continue;
        }
        // Only the newest batch survives; an empty one cancels what was pending.
        while (auto newer = batches.try_recv()) {
          pending = std::move(*newer);
          next = 0;
        }
        if (next >= pending.size()) continue;
        const PreviewJob job = pending[next++];
        PreviewResult result = load(job, colours.get(), exiftool, &bands);
        if (shared->stop || !deliver(std::move(result))) return;
      }
    });
  } catch (const std::system_error&) {
    return fail("spawn preview worker");
  }
  return PreviewLoader(std::move(queue));
}

void PreviewLoader::send(std::vector<PreviewJob> batch) const {
  queue_->shared->batches.send(std::move(batch));
}

}  // namespace korvel::sheet
