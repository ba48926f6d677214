#include "base/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "base/utf8.h"

namespace vantor {
namespace {

enum class BreakKind : std::uint8_t { Cluster, Word };

// One of ICU's break iterators over UTF-8 text for the length of one call, with byte offsets.
// The iterators are made once per thread: making one loads its rules.
class Breaks {
 public:
  Breaks(BreakKind kind, std::string_view text) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      return;  // beyond ICU's offsets: the callers step by code points
    }
    UErrorCode status = U_ZERO_ERROR;
    text_ = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    icu::BreakIterator* it = iterator(kind);
    if (U_SUCCESS(status) && it != nullptr) {
      it->setText(text_, status);
      if (U_SUCCESS(status)) {
        it_ = it;
      }
    }
  }
  ~Breaks() { utext_close(text_); }
  Breaks(const Breaks&) = delete;
  Breaks& operator=(const Breaks&) = delete;

  bool usable() const { return it_ != nullptr; }
  // The first boundary after `at`, the last before it: -1 when there is none.
  std::int32_t following(std::size_t at) const { return it_->following(static_cast<std::int32_t>(at)); }
  std::int32_t preceding(std::size_t at) const { return it_->preceding(static_cast<std::int32_t>(at)); }
  bool is_boundary(std::size_t at) const { return it_->isBoundary(static_cast<std::int32_t>(at)) != 0; }

 private:
  static icu::BreakIterator* iterator(BreakKind kind) {
    thread_local std::unique_ptr<icu::BreakIterator> clusters;
    thread_local std::unique_ptr<icu::BreakIterator> words;
    auto& slot = kind == BreakKind::Cluster ? clusters : words;
    if (slot == nullptr) {
      UErrorCode status = U_ZERO_ERROR;
      slot.reset(kind == BreakKind::Cluster
                     ? icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status)
                     : icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
      if (U_FAILURE(status)) {
        slot.reset();
      }
    }
    return slot.get();
  }

  UText* text_ = nullptr;
  icu::BreakIterator* it_ = nullptr;
};

std::size_t code_point_start(std::string_view text, std::size_t at) {
  at = std::min(at, text.size());
  while (at > 0 && at < text.size() && is_utf8_continuation(text[at])) {
    --at;
  }
  return at;
}

std::size_t next_boundary(BreakKind kind, std::string_view text, std::size_t at) {
  if (at >= text.size()) {
    return text.size();
  }
  const Breaks breaks(kind, text);
  const std::int32_t next = breaks.usable() ? breaks.following(at) : -1;
  return next < 0 ? next_code_point(text, at) : std::min(text.size(), static_cast<std::size_t>(next));
}

std::size_t previous_boundary(BreakKind kind, std::string_view text, std::size_t at) {
  at = std::min(at, text.size());
  if (at == 0) {
    return 0;
  }
  const Breaks breaks(kind, text);
  const std::int32_t before = breaks.usable() ? breaks.preceding(at) : -1;
  return before < 0 ? previous_code_point(text, at) : static_cast<std::size_t>(before);
}

// ---- Direction controls ----------------------------------------------------------------------

constexpr char32_t kLre = 0x202A;
constexpr char32_t kRle = 0x202B;
constexpr char32_t kPdf = 0x202C;
constexpr char32_t kLro = 0x202D;
constexpr char32_t kRlo = 0x202E;
constexpr char32_t kLri = 0x2066;
constexpr char32_t kRli = 0x2067;
constexpr char32_t kFsi = 0x2068;
constexpr char32_t kPdi = 0x2069;
constexpr char32_t kLrm = 0x200E;
constexpr char32_t kRlm = 0x200F;
constexpr char32_t kAlm = 0x061C;
// Names and messages nest a direction or two; the bidirectional algorithm itself goes to 125.
constexpr std::size_t kMaxDirectionDepth = 8;

bool opens_embedding(char32_t c) {
  return c == kLre || c == kRle || c == kLro || c == kRlo;
}
bool opens_isolate(char32_t c) {
  return c == kLri || c == kRli || c == kFsi;
}
bool is_direction_mark(char32_t c) {
  return c == kLrm || c == kRlm || c == kAlm;
}

// The tidying as one pass over the code points, with the openers still open on a stack. Excess
// nesting is counted as the bidirectional algorithm counts its overflow, so that the closers
// of dropped openers are dropped too rather than closing a kept one early.
class DirectionTidy {
 public:
  void add(char32_t c) {
    if (c == '\n') {
      close_all();
      append_content(c);
    } else if (opens_isolate(c) || opens_embedding(c)) {
      open(c);
    } else if (c == kPdi) {
      close_isolate();
    } else if (c == kPdf) {
      close_embedding();
    } else if (is_direction_mark(c)) {
      add_mark(c);
    } else {
      append_content(c);
    }
  }

  std::string finish() {
    close_all();
    std::string text;
    text.reserve(out_.size());
    auto dropped = dropped_.begin();
    for (std::size_t i = 0; i < out_.size(); ++i) {
      if (dropped != dropped_.end() && *dropped == i) {
        ++dropped;
        continue;
      }
      append_utf8(text, out_[i]);
    }
    return text;
  }

 private:
  struct Opener {
    std::size_t at = 0;  // in out_
    bool isolate = false;
  };

  void append_content(char32_t c) {
    out_.push_back(c);
    content_end_ = out_.size();
  }

  void open(char32_t c) {
    const bool isolate = opens_isolate(c);
    if (open_.size() < kMaxDirectionDepth && overflow_isolates_ == 0 && overflow_embeddings_ == 0) {
      open_.push_back({out_.size(), isolate});
      out_.push_back(c);
    } else if (isolate) {
      ++overflow_isolates_;
    } else if (overflow_isolates_ == 0) {
      ++overflow_embeddings_;
    }
  }

  // The opener on top of the stack gets its closer; a pair around nothing but controls goes
  // whole, with the controls inside it.
  void close_top(char32_t closer) {
    const std::size_t at = open_.back().at;
    open_.pop_back();
    if (content_end_ <= at) {
      out_.resize(at);
    } else {
      out_.push_back(closer);
    }
  }

  void close_isolate() {
    if (overflow_isolates_ > 0) {
      --overflow_isolates_;
      return;
    }
    const auto isolate = std::ranges::find_if(open_.rbegin(), open_.rend(), &Opener::isolate);
    if (isolate == open_.rend()) {
      return;  // nothing to close
    }
    // The isolate's closer closes the embeddings opened inside it as well.
    overflow_embeddings_ = 0;
    open_.erase(isolate.base(), open_.end());
    close_top(kPdi);
  }

  void close_embedding() {
    if (overflow_isolates_ > 0) {
      return;
    }
    if (overflow_embeddings_ > 0) {
      --overflow_embeddings_;
      return;
    }
    if (!open_.empty() && !open_.back().isolate) {
      close_top(kPdf);
    }
  }

  // A run of marks acts through its first mark (on what comes before it) and its last (on
  // what follows): only those two are kept, one when they are the same.
  void add_mark(char32_t c) {
    const auto is_mark_at = [&](std::size_t from_end) {
      return out_.size() >= from_end && is_direction_mark(out_[out_.size() - from_end]);
    };
    if (!is_mark_at(1)) {
      out_.push_back(c);
    } else if (!is_mark_at(2)) {
      if (out_.back() != c) {
        out_.push_back(c);
      }
    } else if (out_[out_.size() - 2] == c) {
      out_.pop_back();
    } else {
      out_.back() = c;
    }
  }

  void close_all() {
    for (const Opener& o : open_) {
      dropped_.push_back(o.at);
    }
    open_.clear();
    overflow_isolates_ = 0;
    overflow_embeddings_ = 0;
  }

  std::u32string out_;
  std::size_t content_end_ = 0;  // out_'s size just after its last character that isn't a control
  std::vector<Opener> open_;
  std::size_t overflow_isolates_ = 0;
  std::size_t overflow_embeddings_ = 0;
  std::vector<std::size_t> dropped_;  // openers never closed, in out_, ascending
};

}  // namespace

std::string unicode_lower(std::string_view text) {
  icu::UnicodeString s =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::size_t next_cluster(std::string_view text, std::size_t at) {
  return next_boundary(BreakKind::Cluster, text, code_point_start(text, at));
}

std::size_t previous_cluster(std::string_view text, std::size_t at) {
  return previous_boundary(BreakKind::Cluster, text, at);
}

std::size_t cluster_floor(std::string_view text, std::size_t at) {
  at = code_point_start(text, at);
  if (at == 0 || at >= text.size()) {
    return at;
  }
  const Breaks breaks(BreakKind::Cluster, text);
  if (!breaks.usable() || breaks.is_boundary(at)) {
    return at;
  }
  return static_cast<std::size_t>(std::max(0, breaks.preceding(at)));
}

std::size_t next_word_boundary(std::string_view text, std::size_t at) {
  return next_boundary(BreakKind::Word, text, at);
}

std::size_t previous_word_boundary(std::string_view text, std::size_t at) {
  return previous_boundary(BreakKind::Word, text, at);
}

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t kept = 0; at < text.size() && kept < count; ++kept) {
    at = next_code_point(text, at);
  }
  if (at >= text.size()) {
    return text;
  }
  // Whether a cluster crosses the cut depends on what comes before it and the one code point
  // after it, so only that much of a long text is looked at.
  return text.substr(0, cluster_floor(text.substr(0, next_code_point(text, at)), at));
}

bool is_direction_control(char32_t c) {
  return opens_embedding(c) || opens_isolate(c) || c == kPdf || c == kPdi || is_direction_mark(c);
}

std::string tidy_direction_controls(std::string_view text) {
  DirectionTidy tidy;
  for (std::size_t pos = 0; pos < text.size();) {
    tidy.add(decode_utf8(text, pos));
  }
  return tidy.finish();
}

}  // namespace vantor
