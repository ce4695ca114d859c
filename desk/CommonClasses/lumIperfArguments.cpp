/*
 * Turns an iperf3 argument line into the argument array a getopt parser expects, and checks it on
 * the way. The line is split into words, the words are walked against a table of known options,
 * and the accepted words are copied into C strings with a pointer array over them. The check has
 * to pair options with their values just as the parser does, or a value could be taken for an
 * option and the reverse.
 */
#include "CommonClasses/lumIperfArguments.h"

#include <QRegularExpression>
#include <cstring>

QStringList splitIperfArguments(const QString& line) {
    // Quotes have no special meaning here, so a value containing a space becomes two words.
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    return line.split(whiteSpace, Qt::SkipEmptyParts);
}

const std::vector<IperfOption>& iperfOptions() {
    using V = IperfOptionValue;
    // The value kind decides whether the check skips the following word, so a wrong kind shifts
    // the reading of the rest of the line. A short name of 0 means the option has a long form
    // only.
    static const std::vector<IperfOption> options = {
        // client and server
        {"port", 'p', V::Required},
        {"format", 'f', V::Required},
        {"interval", 'i', V::Required},
        {"pidfile", 'I', V::Required},
        {"file", 'F', V::Required},
        {"affinity", 'A', V::Required},
        {"bind", 'B', V::Required},
        {"bind-dev", 0, V::Required},
        {"verbose", 'V', V::None},
        {"json", 'J', V::None},
        {"logfile", 0, V::Required},
        {"forceflush", 0, V::None},
        {"timestamps", 0, V::OptionalAttached},
        {"rcv-timeout", 0, V::Required},
        {"snd-timeout", 0, V::Required},
        {"debug", 'd', V::OptionalAttached},  // the short form takes no value
        // server
        {"server", 's', V::None},
        {"daemon", 'D', V::None},
        {"one-off", '1', V::None},
        {"server-bitrate-limit", 0, V::Required},
        {"idle-timeout", 0, V::Required},
        {"rsa-private-key-path", 0, V::Required},
        {"authorized-users-path", 0, V::Required},
        {"time-skew-threshold", 0, V::Required},
        // client
        {"client", 'c', V::Required},
        {"sctp", 0, V::None},
        {"xbind", 'X', V::Required},
        {"nstreams", 0, V::Required},
        {"udp", 'u', V::None},
        {"connect-timeout", 0, V::Required},
        {"bitrate", 'b', V::Required},
        {"pacing-timer", 0, V::Required},
        {"fq-rate", 0, V::Required},
        {"time", 't', V::Required},
        {"bytes", 'n', V::Required},
        {"blockcount", 'k', V::Required},
        {"length", 'l', V::Required},
        {"cport", 0, V::Required},
        {"parallel", 'P', V::Required},
        {"reverse", 'R', V::None},
        {"bidir", 0, V::None},
        {"window", 'w', V::Required},
        {"congestion", 'C', V::Required},
        {"set-mss", 'M', V::Required},
        {"no-delay", 'N', V::None},
        {"version4", '4', V::None},
        {"version6", '6', V::None},
        {"tos", 'S', V::Required},
        {"dscp", 0, V::Required},
        {"flowlabel", 'L', V::Required},
        {"zerocopy", 'Z', V::None},
        {"omit", 'O', V::Required},
        {"title", 'T', V::Required},
        {"extra-data", 0, V::Required},
        {"get-server-output", 0, V::None},
        {"udp-counters-64bit", 0, V::None},
        {"repeating-payload", 0, V::None},
        {"dont-fragment", 0, V::None},
        {"rsa-public-key-path", 0, V::Required},
    };
    return options;
}

namespace {

const IperfOption* findLong(const QString& name) {
    // Compares the whole name: a shortened long option is not found and the line is refused.
    const QByteArray utf8 = name.toUtf8();
    for (const IperfOption& option : iperfOptions()) {
        if (option.longName && utf8 == option.longName) return &option;
    }
    return nullptr;
}

const IperfOption* findShort(QChar c) {
    for (const IperfOption& option : iperfOptions()) {
        if (option.shortName != 0 && c == QLatin1Char(option.shortName)) return &option;
    }
    return nullptr;
}

bool fail(QString* reason, const QString& text) {
    // The reason is optional; callers that pass null still get the false result.
    if (reason) *reason = text;
    return false;
}

}  // namespace

bool iperfArgumentsAreSafe(const QStringList& words, QString* reason) {
    // words[0] stands in for the program name and is never parsed.
    // The library sees each word as a C string, which ends at a NUL: it would parse
    // other words than the ones checked below, so such a line never reaches it.
    for (int i = 1; i < words.size(); ++i) {
        // This pass covers option values and words after "--" too, which the second pass skips or
        // never reaches.
        if (words[i].contains(QChar(0))) return fail(reason, QStringLiteral("word %1 holds a NUL character").arg(i));
    }
    for (int i = 1; i < words.size(); ++i) {
        const QString& word = words[i];
        if (word == QLatin1String("--")) return true;                          // everything after it is no option
        if (!word.startsWith(QLatin1Char('-')) || word.size() == 1) continue;  // not an option

        if (word.startsWith(QLatin1String("--"))) {
            const int equals = word.indexOf(QLatin1Char('='));
            // For "--port=5201" the equals sign is at index 6, so four characters from index 2
            // give "port"; without one, -1 takes the rest of the word.
            const QString name = word.mid(2, equals < 0 ? -1 : equals - 2);
            const IperfOption* option = findLong(name);
            if (!option) return fail(reason, QStringLiteral("unknown option %1").arg(word));
            if (option->value == IperfOptionValue::None && equals >= 0)
                return fail(reason, QStringLiteral("option %1 takes no value").arg(word));
            // An optional value counts only when attached with an equals sign, so it falls through
            // both checks and the next word is read as a word of its own.
            if (option->value == IperfOptionValue::Required && equals < 0) {
                if (i + 1 >= words.size()) return fail(reason, QStringLiteral("option %1 needs a value").arg(word));
                ++i;  // the value, whatever it looks like
            }
            continue;
        }

        // A cluster of short options; the first one that takes a value ends it.
        for (int k = 1; k < word.size(); ++k) {
            // "-NP4" reads N, which takes no value, then P, whose value is the attached "4"; in
            // "-NP 4" P is the last character, so the next word is skipped as its value.
            const IperfOption* option = findShort(word[k]);
            if (!option) return fail(reason, QStringLiteral("unknown option -%1").arg(word[k]));
            if (option->value == IperfOptionValue::Required) {
                if (k + 1 == word.size()) {
                    if (i + 1 >= words.size())
                        return fail(reason, QStringLiteral("option -%1 needs a value").arg(word[k]));
                    ++i;
                }
                break;
            }
        }
    }
    return true;
}

IperfArgumentVector::IperfArgumentVector(const QStringList& words) {
    // Elements that moved after their addresses were taken would leave dangling pointers, short
    // strings above all, as they may keep their text inside the object. The pointers are therefore
    // collected in a second loop, once the list of words is complete.
    mWords.reserve(words.size());
    for (const QString& word : words) mWords.push_back(word.toUtf8().toStdString());
    for (std::string& word : mWords) mPointers.push_back(word.data());
    // An argument array ends with a null pointer by C convention; it is an extra entry and not one
    // of the words.
    mPointers.push_back(nullptr);
}
