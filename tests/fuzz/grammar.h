/*
 * grammar.h --
 *
 *	What fuzz.cpp needs of the fuzzer's grammar (grammar.cpp): the
 *	choices an input makes, the generator of its script, and how a word
 *	is quoted.
 *
 *	Copyright (c) 2026 The Quorvel developers. BSD-style licence.
 */

#ifndef QUORVEL_FUZZ_GRAMMAR_H
#define QUORVEL_FUZZ_GRAMMAR_H

#include <cstddef>
#include <cstdint>
#include <string>

/*
 * Reads choices from the input. Past its end, a statement that is still
 * being built gets bytes from a small generator seeded by the input's
 * length, not zeros: a zero would pick the first, and often strangest,
 * entry of every table.
 */
class Choices {
public:
    Choices(const uint8_t *data, std::size_t size)
        : p_(data), end_(data + size), seed_(static_cast<uint32_t>(size) * 2654435761u + 1u) {}
    bool empty() const { return p_ >= end_; }
    unsigned byte() {
        if (p_ < end_) {
            return *p_++;
        }
        seed_ = seed_ * 1103515245u + 12345u;
        return (seed_ >> 16) & 0xffu;
    }
    unsigned pick(unsigned n) { return n == 0 ? 0 : byte() % n; }
    bool chance(unsigned inEight) { return (byte() & 7u) < inEight; }
    template <typename T, std::size_t N>
    const T &from(const T (&table)[N]) { return table[pick(N)]; }
private:
    const uint8_t *p_;
    const uint8_t *end_;
    uint32_t seed_;
};

class Grammar;

/* Builds the script of an input, one top-level command at a time. */
class Generator {
public:
    explicit Generator(Choices &c);
    ~Generator();
    Generator(const Generator &) = delete;
    Generator &operator=(const Generator &) = delete;
    void allowExecutionTraces(bool on);
    void setForeign();
    bool foreign() const;
    bool tampered() const;
    std::string statement();
private:
    Grammar *impl_;
};

/* Quotes a literal as one list element, the way Tcl itself would. */
std::string QuoteWord(const std::string &text);

/* The TclOO class of the foreign objects f1, f2 and ::ns::f3. */
extern const char foreignClass[];

#endif /* QUORVEL_FUZZ_GRAMMAR_H */
