// Similar phrasing. See similar_phrases.h.
//
// The pairs measured are exactly those of sentences sharing an indexed word;
// each is measured once. Two shortcuts leave every reply unchanged: pairs
// are gathered per sentence with a stamp array instead of a set of seen
// pairs, and the common-subsequence table is skipped when even the largest
// subsequence the two sentences' shared words allow could not reach the
// threshold (the similarity only grows with the subsequence length, in
// floating point too).
#include "analysis/similar_phrases.h"

#include <algorithm>
#include <numeric>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "analysis/frame.h"
#include "analysis/manuscript_stats.h"
#include "util/unicode.h"

namespace qwl::analysis {
namespace {

constexpr std::size_t kMaxSequenceWords = 200;  // longer lists use the set measure
constexpr std::size_t kMinIndexedBytes = 4;
constexpr std::size_t kMaxWordEntries = 100;
constexpr double kLengthRatio = 0.5;
constexpr double kSequenceWeight = 0.6;
constexpr double kSetWeight = 0.4;

// The measures over lists of any comparable word type; sentences are
// compared as word ids, the public functions take texts.
template <class T>
std::size_t common_subsequence(const std::vector<T>& a, const std::vector<T>& b) {
    std::vector<std::uint32_t> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j)
            cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

double ratio(std::size_t part, std::size_t whole) { return static_cast<double>(part) / static_cast<double>(whole); }

double sequence_from(std::size_t lcs, std::size_t na, std::size_t nb) {
    return 2.0 * static_cast<double>(lcs) / static_cast<double>(na + nb);
}

double combine(double sequence, double set) {
    return std::min(1.0, kSequenceWeight * sequence + kSetWeight * set);
}

template <class T>
double jaccard_of(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.empty() || b.empty()) return 0.0;
    std::unordered_set<T> sa(a.begin(), a.end()), sb(b.begin(), b.end());
    std::size_t both = 0;
    for (const T& w : sa) both += sb.count(w);
    return ratio(both, sa.size() + sb.size() - both);
}

template <class T>
double sequence_of(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.empty() || b.empty()) return 0.0;
    if (a.size() > kMaxSequenceWords || b.size() > kMaxSequenceWords) return jaccard_of(a, b);
    return sequence_from(common_subsequence(a, b), a.size(), b.size());
}

template <class T>
double similarity_of(const std::vector<T>& a, const std::vector<T>& b) {
    return combine(sequence_of(a, b), jaccard_of(a, b));
}

struct Pair {
    std::uint32_t a, b;
    double similarity;
};

// Union-find with path compression; a union points the first root at the second.
struct Groups {
    std::vector<std::uint32_t> parent;
    explicit Groups(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
    std::uint32_t find(std::uint32_t x) {
        std::uint32_t root = x;
        while (parent[root] != root) root = parent[root];
        while (parent[x] != root) {
            const std::uint32_t next = parent[x];
            parent[x] = root;
            x = next;
        }
        return root;
    }
    void unite(std::uint32_t a, std::uint32_t b) {
        const std::uint32_t ra = find(a), rb = find(b);
        if (ra != rb) parent[ra] = rb;
    }
};

}  // namespace

double sequence_similarity(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return sequence_of(a, b);
}
double jaccard_similarity(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return jaccard_of(a, b);
}
double phrase_similarity(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return similarity_of(a, b);
}

void SimilarPhraseFinder::add_chapter(std::int64_t chapter_id, const std::string& chapter_title,
                                      std::string_view text) {
    const std::size_t chapter = chapters_.size();
    chapters_.emplace_back(chapter_id, chapter_title);
    for (auto& s : text_utils::split_sentences(text)) {
        const std::string lower = unicode::to_lower(s.text);
        const auto pieces = split_alnum_words(lower);
        if (pieces.size() < options_.min_words) continue;
        std::vector<std::string> words(pieces.begin(), pieces.end());
        candidates_.push_back({std::move(s.text), std::move(words), chapter, s.start});
    }
}

std::vector<SimilarPhraseCluster> SimilarPhraseFinder::result() const {
    const std::size_t n = candidates_.size();

    // Words as ids; each sentence as its id list and its distinct ids
    // (ascending) with how often each occurs.
    std::unordered_map<std::string_view, std::uint32_t> ids;
    std::vector<std::size_t> id_bytes;
    std::vector<std::vector<std::uint32_t>> seq(n);
    struct Distinct {
        std::uint32_t id, times;
    };
    // All sentences' distinct lists in one array: sentence i owns
    // [first[i], first[i + 1]).
    std::vector<Distinct> distinct;
    std::vector<std::size_t> first(n + 1, 0);
    std::vector<std::uint32_t> sorted;
    for (std::size_t i = 0; i < n; ++i) {
        for (const std::string& w : candidates_[i].words) {
            auto [it, fresh] = ids.try_emplace(w, static_cast<std::uint32_t>(id_bytes.size()));
            if (fresh) id_bytes.push_back(w.size());
            seq[i].push_back(it->second);
        }
        sorted = seq[i];
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t k = 0; k < sorted.size(); ++k) {
            if (k > 0 && sorted[k] == sorted[k - 1])
                ++distinct.back().times;
            else
                distinct.push_back({sorted[k], 1});
        }
        first[i + 1] = distinct.size();
    }
    auto distinct_of = [&](std::size_t i) {
        return std::span<const Distinct>(distinct.data() + first[i], first[i + 1] - first[i]);
    };

    // The index: sentences per word of at least 4 bytes, counting every use;
    // words used more than 100 times open no pairs.
    std::vector<std::uint32_t> entries(id_bytes.size(), 0);
    std::vector<std::vector<std::uint32_t>> postings(id_bytes.size());
    for (std::size_t i = 0; i < n; ++i)
        for (const Distinct& d : distinct_of(i)) {
            if (id_bytes[d.id] < kMinIndexedBytes) continue;
            entries[d.id] += d.times;
            postings[d.id].push_back(static_cast<std::uint32_t>(i));
        }

    // Pairs in order of their first sentence, each measured once. The words
    // of sentence i are marked (with how often i uses them) while its pairs
    // are measured, so a pair's shared words take one look-up per word of j.
    std::vector<Pair> kept;
    std::vector<std::uint32_t> stamp(n, 0);
    struct Mark {
        std::uint32_t stamp = 0, times = 0;
    };
    std::vector<Mark> mark(id_bytes.size());
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto di = distinct_of(i);
        for (const Distinct& d : di) mark[d.id] = {i + 1, d.times};
        for (const Distinct& d : di) {
            if (id_bytes[d.id] < kMinIndexedBytes || entries[d.id] > kMaxWordEntries) continue;
            const auto& post = postings[d.id];
            for (auto it = std::upper_bound(post.begin(), post.end(), i); it != post.end(); ++it) {
                const std::uint32_t j = *it;
                if (stamp[j] == i + 1) continue;
                stamp[j] = i + 1;
                const std::size_t na = seq[i].size(), nb = seq[j].size();
                if (ratio(std::min(na, nb), std::max(na, nb)) < kLengthRatio) continue;
                // Shared distinct words, and the most shared word uses a
                // common subsequence could have.
                const auto dj = distinct_of(j);
                std::size_t both = 0, most = 0;
                for (const Distinct& e : dj) {
                    const Mark m = mark[e.id];
                    const std::uint32_t hit = m.stamp == i + 1 ? 1 : 0;
                    both += hit;
                    most += hit * std::min(m.times, e.times);
                }
                const double set = ratio(both, di.size() + dj.size() - both);
                double sequence;
                if (na > kMaxSequenceWords || nb > kMaxSequenceWords) {
                    sequence = set;
                } else {
                    if (combine(sequence_from(most, na, nb), set) < options_.min_similarity) continue;
                    sequence = sequence_from(common_subsequence(seq[i], seq[j]), na, nb);
                }
                const double sim = combine(sequence, set);
                if (sim >= options_.min_similarity) kept.push_back({i, j, sim});
            }
        }
    }
    // One canonical order, so that the means are summed the same way every time.
    std::sort(kept.begin(), kept.end(), [](const Pair& x, const Pair& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; });

    Groups uf(n);
    for (const Pair& p : kept) uf.unite(p.a, p.b);
    std::vector<bool> paired(n, false);
    for (const Pair& p : kept) paired[p.a] = paired[p.b] = true;

    struct Group {
        std::vector<std::uint32_t> members;
        double sum = 0;
        std::size_t pairs = 0;
    };
    std::vector<Group> groups;
    std::unordered_map<std::uint32_t, std::size_t> group_of_root;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!paired[i]) continue;
        auto [it, fresh] = group_of_root.try_emplace(uf.find(i), groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].members.push_back(i);
    }
    for (const Pair& p : kept) {
        Group& g = groups[group_of_root.at(uf.find(p.a))];
        g.sum += p.similarity;
        ++g.pairs;
    }

    struct Ranked {
        std::size_t group;
        double avg;
    };
    std::vector<Ranked> ranked;
    for (std::size_t g = 0; g < groups.size(); ++g)
        ranked.push_back({g, groups[g].pairs ? groups[g].sum / static_cast<double>(groups[g].pairs) : 0.0});
    // Groups arrive in book order of their first member, which the stable
    // sort keeps among groups equal in size and mean.
    std::stable_sort(ranked.begin(), ranked.end(), [&](const Ranked& a, const Ranked& b) {
        const std::size_t ca = groups[a.group].members.size(), cb = groups[b.group].members.size();
        if (ca != cb) return ca > cb;
        return a.avg > b.avg;
    });
    if (ranked.size() > kMaxPhraseGroups) ranked.resize(kMaxPhraseGroups);

    std::vector<SimilarPhraseCluster> out;
    for (const Ranked& r : ranked) {
        const auto& members = groups[r.group].members;
        std::uint32_t rep = members.front();
        for (std::uint32_t m : members)
            if (candidates_[m].text.size() >= candidates_[rep].text.size()) rep = m;
        SimilarPhraseCluster c;
        c.representative = candidates_[rep].text;
        c.count = members.size();
        c.avg_similarity = r.avg;
        for (std::uint32_t m : members) {
            const Candidate& cand = candidates_[m];
            c.occurrences.push_back({cand.text, chapters_[cand.chapter].first, chapters_[cand.chapter].second,
                                     cand.start, m == rep ? 1.0 : similarity_of(seq[m], seq[rep])});
        }
        out.push_back(std::move(c));
    }
    return out;
}

Result<std::vector<SimilarPhraseCluster>> find_similar_phrases(sql::Database& db,
                                                               const SimilarPhraseOptions& options) {
    SimilarPhraseFinder finder(options);
    QWL_TRY(for_each_chapter(db, [&](const ChapterView& ch) -> Status {
        finder.add_chapter(ch.chapter.id, ch.chapter.title, ch.text);
        return ok_status();
    }));
    return finder.result();
}

Json similar_phrase_cluster_json(const SimilarPhraseCluster& c) {
    Json occ = Json::array();
    for (const auto& o : c.occurrences)
        occ.push_back({{"sentence", o.sentence},
                       {"chapter_id", o.chapter_id},
                       {"chapter_title", o.chapter_title},
                       {"char_position", o.char_position},
                       {"similarity", o.similarity}});
    return Json{{"representative", c.representative},
                {"count", c.count},
                {"avg_similarity", c.avg_similarity},
                {"occurrences", std::move(occ)}};
}

}  // namespace qwl::analysis
