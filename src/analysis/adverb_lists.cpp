// The word lists of the adverb analysis, in their stored order: the manner
// adverbs, the words ending in "ly" that are no adverbs, the speech verbs,
// the words never reported as adverbs, and the redundancy families; the
// look-ups are built from them per call. The manner adverbs are the adverbs
// of the search placeholders (typed once, in the word-list module) with one
// entry standing twice.
//
// Some lists repeat an entry ("smoothly", "butterfly", "already",
// "meanwhile", "never"). The repeats are kept: the lists are used as sets or
// searched entry by entry, so they change nothing, and keeping the lists as
// they have always been makes every count about them checkable.
#include "analysis/adverb_lists.h"

#include <tuple>
#include <type_traits>

#include "wordlists/wordlists.h"

namespace qwl::analysis {
namespace {

// Where "smoothly" stands a second time in the stored order.
constexpr std::size_t kRepeatedAt = 218;

// Builds the 363-entry list from the shared adverb array by opening a gap of one at kRepeatedAt.
// Entries 0 to 217 keep their index, entry 218 is the repeated word, and from there on each source
// entry moves up by one: out[219] takes kAdverbs[218], and the last one, out[362], takes
// kAdverbs[361]. Only the views are copied, so the characters remain those of the source array and
// must outlive this list.
std::array<std::string_view, 363> manner_adverbs() {
    // Ties the two sizes together at compile time. Adding or removing an adverb in the source
    // array stops the build here until 363 is changed in this function, in the definition below
    // and in the header. Without it, the k - 1 index could run past a shorter source, or a longer
    // one would silently lose its last entries. The cv-reference is stripped because tuple_size is
    // looked up on the plain array type.
    static_assert(std::tuple_size_v<std::remove_cvref_t<decltype(wordlists::kAdverbs)>> + 1 == 363);
    std::array<std::string_view, 363> out{};
    // The order of the tests matters: index 218 must be caught before the shifted branch, or it
    // would repeat kAdverbs[217] in place of the intended word.
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = k < kRepeatedAt ? wordlists::kAdverbs[k] : k == kRepeatedAt ? "smoothly" : wordlists::kAdverbs[k - 1];
    return out;
}

}  // namespace

// Filled by an ordinary function call, so it may be initialised at program start-up, whereas the
// lists of literals below are constants from the outset. A static object in another source file
// should therefore not build an AdverbLexicon in its own initialiser, as this array might still be
// empty at that point. The header's extern declaration is what gives this const array, and the
// others it names, external linkage.
const std::array<std::string_view, 363> kMannerAdverbs = manner_adverbs();

// Consulted only after the manner adverbs, so a word in both lists counts as a candidate. "fly"
// and "sly" have three bytes and already fail the length test in is_adverb_candidate; their
// entries would matter only if that limit were lowered. Proper names such as "italy" and "july"
// are in lower case because the tokens are lowered before the comparison. The 62 entries give 61
// distinct words.
const std::array<std::string_view, 62> kLyExceptions = {{
    "family", "holy", "only", "early", "likely", "unlikely", "lonely", "friendly", "ugly", "lovely",
    "lively", "deadly", "elderly", "ghostly", "heavenly", "homely", "jelly", "jolly", "lily", "belly",
    "bully", "curly", "daily", "fly", "folly", "gully", "hilly", "italy", "july", "rally", "rely", "reply",
    "sally", "silly", "sly", "supply", "tally", "wily", "woolly", "apply", "comply", "imply", "multiply",
    "ally", "anomaly", "assembly", "butterfly", "certainly", "emily", "molly", "holly", "kelly", "billy",
    "polly", "dolly", "wally", "firefly", "dragonfly", "butterfly", "gadfly", "horsefly", "mayfly"
}};

// Each inflected form has its own entry because the look-up compares whole words and does no
// stemming. Irregular forms therefore need listing too, as with "spoke" and "spoken", and so do
// spelling variants, as with "summarised" and "summarized". A form that is left out is simply not
// found: "began" matches, "begun" does not. Many entries are also nouns or adjectives ("state",
// "order", "keen"), so a match says nothing about how the word is used in its sentence. The bound
// must follow the number of entries: too many fail to compile, too few leave empty views that
// would make the empty string a member.
const std::array<std::string_view, 1107> kSpeechVerbs = {{
    "said", "say", "says", "saying", "asked", "ask", "asks", "asking", "told", "tell", "tells", "telling",
    "spoke", "speak", "speaks", "speaking", "spoken", "replied", "reply", "replies", "replying", "answered",
    "answer", "answers", "answering", "responded", "respond", "responds", "responding", "stated", "state",
    "states", "stating", "declared", "declare", "declares", "declaring", "announced", "announce",
    "announces", "announcing", "proclaimed", "proclaim", "proclaims", "proclaiming", "pronounced",
    "pronounce", "pronounces", "pronouncing", "whispered", "whisper", "whispers", "whispering", "murmured",
    "murmur", "murmurs", "murmuring", "mumbled", "mumble", "mumbles", "mumbling", "muttered", "mutter",
    "mutters", "muttering", "breathed", "breathe", "breathes", "breathing", "mouthed", "mouth", "mouths",
    "mouthing", "shouted", "shout", "shouts", "shouting", "yelled", "yell", "yells", "yelling", "screamed",
    "scream", "screams", "screaming", "screeched", "screech", "screeches", "screeching", "shrieked",
    "shriek", "shrieks", "shrieking", "bellowed", "bellow", "bellows", "bellowing", "roared", "roar",
    "roars", "roaring", "hollered", "holler", "hollers", "hollering", "bawled", "bawl", "bawls", "bawling",
    "called", "call", "calls", "calling", "cried", "cry", "cries", "crying", "sobbed", "sob", "sobs",
    "sobbing", "wailed", "wail", "wails", "wailing", "wept", "weep", "weeps", "weeping", "whimpered",
    "whimper", "whimpers", "whimpering", "whined", "whine", "whines", "whining", "sniveled", "snivel",
    "snivels", "sniveling", "snivelled", "snivelling", "moaned", "moan", "moans", "moaning", "groaned",
    "groan", "groans", "groaning", "sighed", "sigh", "sighs", "sighing", "gasped", "gasp", "gasps",
    "gasping", "panted", "pant", "pants", "panting", "laughed", "laugh", "laughs", "laughing", "giggled",
    "giggle", "giggles", "giggling", "chuckled", "chuckle", "chuckles", "chuckling", "chortled", "chortle",
    "chortles", "chortling", "cackled", "cackle", "cackles", "cackling", "snickered", "snicker", "snickers",
    "snickering", "sniggered", "snigger", "sniggers", "sniggering", "snapped", "snap", "snaps", "snapping",
    "snarled", "snarl", "snarls", "snarling", "growled", "growl", "growls", "growling", "hissed", "hiss",
    "hisses", "hissing", "spat", "spit", "spits", "spitting", "barked", "bark", "barks", "barking",
    "sneered", "sneer", "sneers", "sneering", "taunted", "taunt", "taunts", "taunting", "teased", "tease",
    "teases", "teasing", "sassed", "sass", "sasses", "sassing", "scolded", "scold", "scolds", "scolding",
    "upbraided", "upbraid", "upbraids", "upbraiding", "stammered", "stammer", "stammers", "stammering",
    "stuttered", "stutter", "stutters", "stuttering", "faltered", "falter", "falters", "faltering",
    "spluttered", "splutter", "splutters", "spluttering", "sputtered", "sputter", "sputters", "sputtering",
    "babbled", "babble", "babbles", "babbling", "blathered", "blather", "blathers", "blathering",
    "jabbered", "jabber", "jabbers", "jabbering", "rambled", "ramble", "rambles", "rambling", "prattled",
    "prattle", "prattles", "prattling", "blabbered", "blabber", "blabbers", "blabbering", "blurted",
    "blurt", "blurts", "blurting", "demanded", "demand", "demands", "demanding", "insisted", "insist",
    "insists", "insisting", "pleaded", "plead", "pleads", "pleading", "begged", "beg", "begs", "begging",
    "implored", "implore", "implores", "imploring", "entreated", "entreat", "entreats", "entreating",
    "urged", "urge", "urges", "urging", "coaxed", "coax", "coaxes", "coaxing", "persuaded", "persuade",
    "persuades", "persuading", "commanded", "command", "commands", "commanding", "ordered", "order",
    "orders", "ordering", "instructed", "instruct", "instructs", "instructing", "explained", "explain",
    "explains", "explaining", "described", "describe", "describes", "describing", "informed", "inform",
    "informs", "informing", "mentioned", "mention", "mentions", "mentioning", "noted", "note", "notes",
    "noting", "observed", "observe", "observes", "observing", "reported", "report", "reports", "reporting",
    "revealed", "reveal", "reveals", "revealing", "recounted", "recount", "recounts", "recounting",
    "narrated", "narrate", "narrates", "narrating", "clarified", "clarify", "clarifies", "clarifying",
    "illustrated", "illustrate", "illustrates", "illustrating", "outlined", "outline", "outlines",
    "outlining", "summarised", "summarise", "summarises", "summarising", "summarized", "summarize",
    "summarizes", "summarizing", "suggested", "suggest", "suggests", "suggesting", "commented", "comment",
    "comments", "commenting", "remarked", "remark", "remarks", "remarking", "added", "add", "adds",
    "adding", "advised", "advise", "advises", "advising", "recommended", "recommend", "recommends",
    "recommending", "hinted", "hint", "hints", "hinting", "intimated", "intimate", "intimates",
    "intimating", "surmised", "surmise", "surmises", "surmising", "wondered", "wonder", "wonders",
    "wondering", "agreed", "agree", "agrees", "agreeing", "conceded", "concede", "concedes", "conceding",
    "objected", "object", "objects", "objecting", "argued", "argue", "argues", "arguing", "disagreed",
    "disagree", "disagrees", "disagreeing", "protested", "protest", "protests", "protesting", "countered",
    "counter", "counters", "countering", "retorted", "retort", "retorts", "retorting", "rejoined", "rejoin",
    "rejoins", "rejoining", "admitted", "admit", "admits", "admitting", "confessed", "confess", "confesses",
    "confessing", "confirmed", "confirm", "confirms", "confirming", "acknowledged", "acknowledge",
    "acknowledges", "acknowledging", "professed", "profess", "professes", "professing", "maintained",
    "maintain", "maintains", "maintaining", "complained", "complain", "complains", "complaining",
    "grumbled", "grumble", "grumbles", "grumbling", "bemoaned", "bemoan", "bemoans", "bemoaning", "nagged",
    "nag", "nags", "nagging", "ranted", "rant", "rants", "ranting", "blustered", "bluster", "blusters",
    "blustering", "boasted", "boast", "boasts", "boasting", "bragged", "brag", "brags", "bragging",
    "crowed", "crow", "crows", "crowing", "lauded", "laud", "lauds", "lauding", "praised", "praise",
    "praises", "praising", "reassured", "reassure", "reassures", "reassuring", "promised", "promise",
    "promises", "promising", "assured", "assure", "assures", "assuring", "comforted", "comfort", "comforts",
    "comforting", "warned", "warn", "warns", "warning", "threatened", "threaten", "threatens",
    "threatening", "cautioned", "caution", "cautions", "cautioning", "goaded", "goad", "goads", "goading",
    "exclaimed", "exclaim", "exclaims", "exclaiming", "interrupted", "interrupt", "interrupts",
    "interrupting", "interjected", "interject", "interjects", "interjecting", "continued", "continue",
    "continues", "continuing", "began", "begin", "begins", "beginning", "repeated", "repeat", "repeats",
    "repeating", "corrected", "correct", "corrects", "correcting", "reminded", "remind", "reminds",
    "reminding", "offered", "offer", "offers", "offering", "lied", "lie", "lies", "lying", "bluffed",
    "bluff", "bluffs", "bluffing", "confided", "confide", "confides", "confiding", "quoted", "quote",
    "quotes", "quoting", "chanted", "chant", "chants", "chanting", "sang", "sing", "sings", "singing",
    "sung", "hummed", "hum", "hums", "humming", "purred", "purr", "purrs", "purring", "cooed", "coo",
    "coos", "cooing", "simpered", "simper", "simpers", "simpering", "drawled", "drawl", "drawls",
    "drawling", "droned", "drone", "drones", "droning", "intoned", "intone", "intones", "intoning",
    "slurred", "slur", "slurs", "slurring", "trilled", "trill", "trills", "trilling", "warbled", "warble",
    "warbles", "warbling", "chirped", "chirp", "chirps", "chirping", "squeaked", "squeak", "squeaks",
    "squeaking", "squealed", "squeal", "squeals", "squealing", "yelped", "yelp", "yelps", "yelping",
    "grunted", "grunt", "grunts", "grunting", "sniffed", "sniff", "sniffs", "sniffing", "coughed", "cough",
    "coughs", "coughing", "chattered", "chatter", "chatters", "chattering", "lectured", "lecture",
    "lectures", "lecturing", "preached", "preach", "preaches", "preaching", "decided", "decide", "decides",
    "deciding", "queried", "query", "queries", "querying", "questioned", "question", "questions",
    "questioning", "checked", "check", "checks", "checking", "uttered", "utter", "utters", "uttering",
    "voiced", "voice", "voices", "voicing", "articulated", "articulate", "articulates", "articulating",
    "enunciated", "enunciate", "enunciates", "enunciating", "recited", "recite", "recites", "reciting",
    "elaborated", "elaborate", "elaborates", "elaborating", "asserted", "assert", "asserts", "asserting",
    "contended", "contend", "contends", "contending", "claimed", "claim", "claims", "claiming", "alleged",
    "allege", "alleges", "alleging", "expressed", "express", "expresses", "expressing", "persisted",
    "persist", "persists", "persisting", "specified", "specify", "specifies", "specifying", "related",
    "relate", "relates", "relating", "greeted", "greet", "greets", "greeting", "inquired", "inquire",
    "inquires", "inquiring", "interrogated", "interrogate", "interrogates", "interrogating", "probed",
    "probe", "probes", "probing", "speculated", "speculate", "speculates", "speculating", "mused", "muse",
    "muses", "musing", "pondered", "ponder", "ponders", "pondering", "guessed", "guess", "guesses",
    "guessing", "challenged", "challenge", "challenges", "challenging", "pressed", "press", "presses",
    "pressing", "affirmed", "affirm", "affirms", "affirming", "avowed", "avow", "avows", "avowing",
    "accepted", "accept", "accepts", "accepting", "approved", "approve", "approves", "approving",
    "concurred", "concur", "concurs", "concurring", "consented", "consent", "consents", "consenting",
    "accused", "accuse", "accuses", "accusing", "condemned", "condemn", "condemns", "condemning",
    "criticized", "criticize", "criticizes", "criticizing", "criticised", "criticise", "criticises",
    "criticising", "disputed", "dispute", "disputes", "disputing", "cheered", "cheer", "cheers", "cheering",
    "gushed", "gush", "gushes", "gushing", "joked", "joke", "jokes", "joking", "quipped", "quip", "quips",
    "quipping", "tittered", "titter", "titters", "tittering", "beamed", "beam", "beams", "beaming",
    "lamented", "lament", "laments", "lamenting", "grieved", "grieve", "grieves", "grieving", "fretted",
    "fret", "frets", "fretting", "apologized", "apologize", "apologizes", "apologizing", "apologised",
    "apologise", "apologises", "apologising", "blubbered", "blubber", "blubbers", "blubbering", "sniffled",
    "sniffle", "sniffles", "sniffling", "keened", "keen", "keens", "keening", "fumed", "fume", "fumes",
    "fuming", "raged", "rage", "rages", "raging", "cursed", "curse", "curses", "cursing", "swore", "swear",
    "swears", "swearing", "sworn", "thundered", "thunder", "thunders", "thundering", "reprimanded",
    "reprimand", "reprimands", "reprimanding", "chastised", "chastise", "chastises", "chastising",
    "insulted", "insult", "insults", "insulting", "derided", "deride", "derides", "deriding", "jeered",
    "jeer", "jeers", "jeering", "heckled", "heckle", "heckles", "heckling", "ridiculed", "ridicule",
    "ridicules", "ridiculing", "scoffed", "scoff", "scoffs", "scoffing", "mocked", "mock", "mocks",
    "mocking", "smirked", "smirk", "smirks", "smirking", "croaked", "croak", "croaks", "croaking", "rasped",
    "rasp", "rasps", "rasping", "wheezed", "wheeze", "wheezes", "wheezing", "choked", "choke", "chokes",
    "choking", "gulped", "gulp", "gulps", "gulping", "hiccuped", "hiccup", "hiccups", "hiccuping",
    "hiccupped", "hiccupping", "yawned", "yawn", "yawns", "yawning", "exhaled", "exhale", "exhales",
    "exhaling", "quavered", "quaver", "quavers", "quavering", "howled", "howl", "howls", "howling",
    "boomed", "boom", "booms", "booming", "trumpeted", "trumpet", "trumpets", "trumpeting", "dictated",
    "dictate", "dictates", "dictating", "directed", "direct", "directs", "directing", "encouraged",
    "encourage", "encourages", "encouraging", "exhorted", "exhort", "exhorts", "exhorting", "sermonized",
    "sermonize", "sermonizes", "sermonizing", "moralized", "moralize", "moralizes", "moralizing", "gloated",
    "gloat", "gloats", "gloating", "disclosed", "disclose", "discloses", "disclosing", "divulged",
    "divulge", "divulges", "divulging", "testified", "testify", "testifies", "testifying", "concluded",
    "conclude", "concludes", "concluding", "supposed", "suppose", "supposes", "supposing", "reckoned",
    "reckon", "reckons", "reckoning", "predicted", "predict", "predicts", "predicting", "implied", "imply",
    "implies", "implying", "cajoled", "cajole", "cajoles", "cajoling", "proposed", "propose", "proposes",
    "proposing", "invited", "invite", "invites", "inviting"
}};

// This list is independent of the candidate test, and neither look-up consults the other.
// "rarely", for instance, has six bytes, ends in "ly" and is no listed exception, so
// is_adverb_candidate accepts it, and only is_excluded can filter it out. A caller that wants to
// drop these words has to ask both. Words without the ending, such as "soon", matter here only if
// the manner list contains them. "only", "daily" and "certainly" stand both here and in
// kLyExceptions, so removing one from a single list does not necessarily change the outcome.
const std::array<std::string_view, 78> kExcludedWords = {{
    "never", "always", "once", "soon", "often", "already", "still", "yet", "now", "then", "ever", "again",
    "today", "tomorrow", "yesterday", "sometimes", "seldom", "rarely", "frequently", "occasionally",
    "afterwards", "eventually", "finally", "formerly", "immediately", "instantly", "lately", "meanwhile",
    "presently", "previously", "recently", "shortly", "simultaneously", "subsequently", "temporarily",
    "annually", "daily", "hourly", "monthly", "yearly", "just", "also", "even", "almost", "quite", "rather",
    "very", "really", "too", "enough", "only", "already", "merely", "probably", "actually", "apparently",
    "certainly", "clearly", "definitely", "obviously", "perhaps", "possibly", "surely", "simply", "not",
    "never", "no", "yes", "however", "therefore", "moreover", "furthermore", "otherwise", "instead",
    "meanwhile", "nevertheless", "nonetheless", "anyway"
}};

// The verb and adverb arrays from here on are the storage behind the spans in kRedundancyFamilies.
// They must stand above that table and keep static lifetime, since the spans hold only a pointer
// and a length. The verbs in them are also entries of kSpeechVerbs; a new verb should be added in
// both places, with every form spelled out, if both look-ups are to recognise it.
constexpr std::string_view kQuietVerbs[] = {
    "whisper", "whispers", "whispered", "whispering", "murmur", "murmurs", "murmured", "murmuring",
    "mumble", "mumbles", "mumbled", "mumbling", "mutter", "mutters", "muttered", "muttering", "breathe",
    "breathes", "breathed", "breathing", "mouth", "mouths", "mouthed", "mouthing"
};
// A pair counts only within its own family: "whispered softly" is redundant, while "whispered
// sadly" is not, because "sadly" belongs to the crying family.
constexpr std::string_view kQuietAdverbs[] = {"gently", "quietly", "silently", "softly"};

// No verb currently stands in two families. "screamed angrily" is therefore not redundant:
// "screamed" is found only here, and "angrily" is not among the loud adverbs.
constexpr std::string_view kLoudVerbs[] = {
    "shout", "shouted", "shouts", "shouting", "yell", "yelled", "yells", "yelling", "scream", "screamed",
    "screams", "screaming", "screech", "screeched", "screeches", "screeching", "shriek", "shrieked",
    "shrieks", "shrieking", "bellow", "bellowed", "bellows", "bellowing", "roar", "roared", "roars",
    "roaring", "holler", "hollered", "hollers", "hollering", "bawl", "bawled", "bawls", "bawling", "boom",
    "boomed", "booms", "booming", "thunder", "thundered", "thunders", "thundering"
};
constexpr std::string_view kLoudAdverbs[] = {"loudly", "noisily", "shrilly"};

// The irregular past "spat" is listed beside "spit", since nothing derives one from the other.
constexpr std::string_view kAngryVerbs[] = {
    "snap", "snapped", "snaps", "snapping", "snarl", "snarled", "snarls", "snarling", "growl", "growled",
    "growls", "growling", "hiss", "hissed", "hisses", "hissing", "bark", "barked", "barks", "barking",
    "spit", "spat", "spits", "spitting", "fume", "fumed", "fumes", "fuming", "rage", "raged", "rages",
    "raging"
};
constexpr std::string_view kAngryAdverbs[] = {"angrily", "fiercely", "furiously", "sharply", "viciously"};

// "sniveled" and "snivelled" are both present so that either spelling matches. The verb "cry" is a
// speech verb but has no entry here, so "cried sadly" is not reported as redundant.
constexpr std::string_view kCryingVerbs[] = {
    "sob", "sobbed", "sobs", "sobbing", "weep", "wept", "weeps", "weeping", "wail", "wailed", "wails",
    "wailing", "whimper", "whimpered", "whimpers", "whimpering", "whine", "whined", "whines", "whining",
    "snivel", "sniveled", "snivels", "sniveling", "snivelled", "snivelling", "moan", "moaned", "moans",
    "moaning", "lament", "lamented", "laments", "lamenting", "grieve", "grieved", "grieves", "grieving",
    "blubber", "blubbered", "blubbers", "blubbering", "keen", "keened", "keens", "keening"
};
constexpr std::string_view kCryingAdverbs[] = {"miserably", "sadly", "sorrowfully", "unhappily", "woefully"};

// This covers only part of the laughter words in kSpeechVerbs. "snickered" and "sniggered" are
// missing, so "snickered gleefully" is not redundant whereas "giggled gleefully" is.
constexpr std::string_view kLaughingVerbs[] = {
    "giggle", "giggled", "giggles", "giggling", "chuckle", "chuckled", "chuckles", "chuckling", "chortle",
    "chortled", "chortles", "chortling", "laugh", "laughed", "laughs", "laughing", "cackle", "cackled",
    "cackles", "cackling", "titter", "tittered", "titters", "tittering", "gush", "gushed", "gushes",
    "gushing"
};
constexpr std::string_view kLaughingAdverbs[] = {"cheerfully", "gleefully", "happily", "joyfully", "merrily"};

// These five verbs pair with each of the four adverbs below, so "stammered nervously" and
// "faltered uncertainly" both match without any pair being written out.
constexpr std::string_view kHesitantVerbs[] = {
    "stammer", "stammers", "stammered", "stammering", "stutter", "stutters", "stuttered", "stuttering",
    "falter", "falters", "faltered", "faltering", "splutter", "splutters", "spluttered", "spluttering",
    "sputter", "sputters", "sputtered", "sputtering"
};
constexpr std::string_view kHesitantAdverbs[] = {"anxiously", "hesitantly", "nervously", "uncertainly"};

constexpr std::string_view kPleadingVerbs[] = {
    "plead", "pleads", "pleaded", "pleading", "beg", "begs", "begged", "begging", "implore", "implores",
    "implored", "imploring", "entreat", "entreats", "entreated", "entreating"
};
// Further adverbs can be added without touching the table, because each span takes its length from
// its array.
constexpr std::string_view kPleadingAdverbs[] = {"desperately", "frantically", "urgently"};

// A family may rest on a single verb; its four forms are still needed, because "blurted" would not
// match an entry for "blurt".
constexpr std::string_view kHurriedVerbs[] = {
    "blurt", "blurts", "blurted", "blurting"
};
constexpr std::string_view kHurriedAdverbs[] = {"hastily", "hurriedly", "quickly", "rapidly"};

// "breathe" is not here but among the quiet verbs, so "gasped breathlessly" is redundant and
// "breathed breathlessly" is not.
constexpr std::string_view kBreathlessVerbs[] = {
    "gasp", "gasps", "gasped", "gasping", "pant", "pants", "panted", "panting", "wheeze", "wheezes",
    "wheezed", "wheezing", "choke", "chokes", "choked", "choking"
};
constexpr std::string_view kBreathlessAdverbs[] = {"breathlessly"};

// The words are compared by text alone, so the noun "drone" would match as readily as the verb.
// Deciding that the word is a verb is left to the caller of is_redundant.
constexpr std::string_view kMonotoneVerbs[] = {
    "drone", "drones", "droned", "droning", "intone", "intones", "intoned", "intoning"
};
constexpr std::string_view kMonotoneAdverbs[] = {"dully", "flatly", "monotonously"};

// "heckled" and its forms match only the four adverbs below; a near-synonym such as
// "sarcastically" is not inferred and would need an entry of its own.
constexpr std::string_view kMockingVerbs[] = {
    "sneer", "sneered", "sneers", "sneering", "taunt", "taunted", "taunts", "taunting", "mock", "mocked",
    "mocks", "mocking", "jeer", "jeered", "jeers", "jeering", "deride", "derided", "derides", "deriding",
    "ridicule", "ridiculed", "ridicules", "ridiculing", "scoff", "scoffed", "scoffs", "scoffing", "heckle",
    "heckled", "heckles", "heckling"
};
constexpr std::string_view kMockingAdverbs[] = {"contemptuously", "derisively", "mockingly", "scornfully"};

// Each row turns its two arrays into spans, which copy no words. is_redundant walks the rows from
// top to bottom, but as it returns true for a match in any row, their order does not affect the
// answer. It never reads the name either. A new family needs its two arrays above, a row here and
// a larger bound both here and in the header. With a bound larger than the number of rows, the
// remainder would be families with empty spans, which match nothing.
const std::array<RedundancyFamily, 11> kRedundancyFamilies = {{
    {"quiet", kQuietVerbs, kQuietAdverbs},
    {"loud", kLoudVerbs, kLoudAdverbs},
    {"angry", kAngryVerbs, kAngryAdverbs},
    {"crying", kCryingVerbs, kCryingAdverbs},
    {"laughing", kLaughingVerbs, kLaughingAdverbs},
    {"hesitant", kHesitantVerbs, kHesitantAdverbs},
    {"pleading", kPleadingVerbs, kPleadingAdverbs},
    {"hurried", kHurriedVerbs, kHurriedAdverbs},
    {"breathless", kBreathlessVerbs, kBreathlessAdverbs},
    {"monotone", kMonotoneVerbs, kMonotoneAdverbs},
    {"mocking", kMockingVerbs, kMockingAdverbs},
}};

}  // namespace qwl::analysis

namespace qwl::analysis {

// Copies the three lists into hash sets, where repeated entries collapse: the 62 exceptions become
// 61 members. The sets store views, not strings, so they depend on the lists' characters staying
// alive, which string literals do for the whole run. Construction hashes some 1,500 entries, so
// one object should serve many words instead of being built for each. The excluded words and the
// families get no set; the two static methods search their arrays directly and need no object.
AdverbLexicon::AdverbLexicon()
    : manner_(kMannerAdverbs.begin(), kMannerAdverbs.end()),
      exceptions_(kLyExceptions.begin(), kLyExceptions.end()),
      speech_verbs_(kSpeechVerbs.begin(), kSpeechVerbs.end()) {}

// Expects a word that is already in lower case, as "Softly" would miss the manner set and "SOFTLY"
// would also fail the test of its ending. A true result is only a candidate: it does not consider
// the excluded words, nor whether the word modifies a verb.
bool AdverbLexicon::is_adverb_candidate(std::string_view lower) const {
    // Asked first so that listed adverbs without the "ly" ending are accepted, and so that the
    // manner list takes precedence over the exceptions.
    if (manner_.count(lower)) return true;
    // The size counts bytes, not letters. For a word outside the manner set, "sly" stops at the
    // length test, "ugly" has exactly four bytes and passes it but is then rejected as an
    // exception, and "gladly" passes all three tests. An empty word also stops at the length test,
    // and the hash look-up comes last, so it runs only for words with the right ending.
    return lower.size() >= 4 && lower.ends_with("ly") && !exceptions_.count(lower);
}

// A linear search over 78 short words that needs no lexicon object. It returns at the first match,
// so the second copies of "already", "meanwhile" and "never" are not reached. The comparison is
// exact, so this word too must arrive in lower case.
bool AdverbLexicon::is_excluded(std::string_view lower) {
    for (std::string_view w : kExcludedWords)
        if (w == lower) return true;
    return false;
}

// Both words must be in lower case and in the inflected form found in the text. The arguments are
// not interchangeable: the first is sought only among the verbs and the second only among the
// adverbs. For "shouted" and "loudly", the quiet family is skipped for lack of the verb, then the
// loud family holds both and the result is true. For "shouted" and "softly", the loud family holds
// the verb but not the adverb, no later family holds the verb, and the result is false.
bool AdverbLexicon::is_redundant(std::string_view verb, std::string_view adverb) {
    for (const RedundancyFamily& f : kRedundancyFamilies) {
        // Declared inside the loop so that it starts as false for each family; a value carried
        // over would let the verb of one family pair with the adverbs of the next.
        bool holds_verb = false;
        // Once true, the flag stays true for the rest of the scan, so a later verb that differs
        // cannot clear it.
        for (std::string_view v : f.verbs) holds_verb = holds_verb || v == verb;
        if (!holds_verb) continue;
        // When the adverb is not found, the search goes on to the next family instead of returning
        // false. A verb placed in two families would thus be checked against the adverbs of both.
        for (std::string_view a : f.adverbs)
            if (a == adverb) return true;
    }
    // Reached when no family holds the pair, which includes verbs that belong to no family, such
    // as "said", and empty words.
    return false;
}

}  // namespace qwl::analysis
