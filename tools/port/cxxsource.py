"""What both rewrites share: a C++ source read with its comments and literals masked, macro
arguments split as the preprocessor splits them, and the error that stops a rewrite.

Every search runs on the mask, a copy of the source of the same length in which comments and the
insides of string and character literals are blanks, so that a name or a comma in a comment or a
text is never taken for code. Text is always taken from the source itself.
"""

import re

IDENTIFIER = re.compile(r"(?<![\w.])[A-Za-z_]\w*")


class PortError(Exception):
    """A construct with no mechanical form: names the file, the line and the construct."""

    def __init__(self, path, line, construct, why):
        super().__init__(f"{path}:{line}: {construct}: {why}")


def mask_source(src):
    """The source with comments and the contents of literals blanked (newlines kept)."""
    out = list(src)
    i, n = 0, len(src)

    def blank(start, end):
        for k in range(start, end):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = src[i]
        if src.startswith("//", i):
            end = src.find("\n", i)
            end = n if end < 0 else end
            blank(i, end)
            i = end
        elif src.startswith("/*", i):
            end = src.find("*/", i + 2)
            end = n if end < 0 else end + 2
            blank(i, end)
            i = end
        elif c == "R" and src.startswith('R"', i) and not _word_before(src, i):
            open_paren = src.find("(", i + 2)
            delimiter = src[i + 2 : open_paren]
            end = src.find(")" + delimiter + '"', open_paren)
            end = n if end < 0 else end + len(delimiter) + 2
            blank(i + 2, end - 1)
            i = end
        elif c in "\"'" and not (c == "'" and _digit_separator(src, i)):
            k = i + 1
            while k < n and src[k] != c:
                k += 2 if src[k] == "\\" else 1
            blank(i + 1, k)
            i = k + 1
        else:
            i += 1
    return "".join(out)


def _word_before(src, i):
    return i > 0 and (src[i - 1].isalnum() or src[i - 1] == "_") and src[i - 1] not in "uUL8"


def _digit_separator(src, i):
    return i > 0 and src[i - 1].isalnum() and i + 1 < len(src) and src[i + 1].isalnum()


class Source:
    """A source file under rewrite: its text, its mask and its name for errors."""

    def __init__(self, path, text):
        self.path = path
        self.text = text
        self.mask = mask_source(text)

    def line(self, pos):
        return self.text.count("\n", 0, pos) + 1

    def error(self, pos, construct, why):
        return PortError(self.path, self.line(pos), construct, why)

    def skip_space(self, pos):
        while pos < len(self.mask) and self.mask[pos].isspace():
            pos += 1
        return pos

    def closing(self, open_pos):
        """The index just past the bracket that closes the one at open_pos."""
        pairs = {"(": ")", "[": "]", "{": "}"}
        stack = []
        for k in range(open_pos, len(self.mask)):
            ch = self.mask[k]
            if ch in pairs:
                stack.append(pairs[ch])
            elif ch in ")]}":
                if not stack or stack.pop() != ch:
                    raise self.error(k, ch, "unbalanced brackets")
                if not stack:
                    return k + 1
        raise self.error(open_pos, self.mask[open_pos], "no closing bracket")

    def arguments(self, open_pos):
        """A macro call's arguments, split at the commas outside parentheses, as the preprocessor
        splits them: ([(start, end) of each, stripped], index past the closing parenthesis)."""
        end = self.closing(open_pos)
        spans, depth, start = [], 0, open_pos + 1
        for k in range(open_pos + 1, end - 1):
            ch = self.mask[k]
            if ch == "(":
                depth += 1
            elif ch == ")":
                depth -= 1
            elif ch == "," and depth == 0:
                spans.append(self.strip(start, k))
                start = k + 1
        last = self.strip(start, end - 1)
        if spans or last[0] < last[1]:
            spans.append(last)
        return spans, end

    def strip(self, start, end):
        while start < end and self.mask[start].isspace():
            start += 1
        while end > start and self.mask[end - 1].isspace():
            end -= 1
        return start, end

    def top_level_split(self, start, end, separator):
        """Spans of [start, end) split at `separator` outside every bracket."""
        spans, depth, piece, k = [], 0, start, start
        while k < end:
            ch = self.mask[k]
            if ch in "([{":
                depth += 1
            elif ch in ")]}":
                depth -= 1
            elif depth == 0 and self.mask.startswith(separator, k):
                spans.append(self.strip(piece, k))
                k += len(separator)
                piece = k
                continue
            k += 1
        spans.append(self.strip(piece, end))
        return spans

    def statement_end(self, pos):
        """The index just past the `;` that ends the statement going on at pos."""
        k = pos
        while k < len(self.mask):
            ch = self.mask[k]
            if ch in "([{":
                k = self.closing(k)
                continue
            if ch == ";":
                return k + 1
            if ch in ")}":
                break
            k += 1
        raise self.error(pos, self.text[pos : pos + 20].split("\n")[0], "no ';' ends this statement")

    def is_string_literal(self, start, end):
        """Whether [start, end) is one or more adjacent string literals and nothing else."""
        piece = re.sub(r"\s", "", self.mask[start:end])
        return re.fullmatch(r'((u8|u|U|L)?"")+', piece) is not None


# A side holding, outside brackets, an operator that binds as loosely as `==` or more loosely, or
# `<`/`>` (also template brackets, where parentheses do no harm), is parenthesised, so that the
# comparison stays the one written.
def needs_parentheses(mask_piece):
    depth = 0
    for k, ch in enumerate(mask_piece):
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        elif depth == 0:
            if mask_piece.startswith("->", k) or (ch == ">" and k > 0 and mask_piece[k - 1] == "-"):
                continue
            if ch == "!" and not mask_piece.startswith("!=", k):
                continue
            if ch in "<>=&|^?,":
                return True
    return False


def operand(rewriter, span):
    """The text of a comparison's side, parenthesised when an operator in it would change the
    comparison."""
    src = rewriter.src
    text = rewriter.span_text(span)
    return f"({text})" if needs_parentheses(src.mask[span[0] : span[1]]) else text


def negation(rewriter, span):
    """`!c`, or `!(c)` when `c` holds an operator outside brackets."""
    text = rewriter.span_text(span)
    depth, piece = 0, rewriter.src.mask[span[0] : span[1]].replace("->", "..").replace("::", "..")
    for ch in piece:
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        elif depth == 0 and not (ch.isalnum() or ch in '_." '):
            return f"!({text})"
    return f"!{text}"


# A line break of the code a rewrite generates: a real one while the construct it replaces had
# lines to spare, a space after that.
NL = "\x01"


def keep_lines(before, after):
    """`after` taking as many lines as `before` did, so that every line of the code after a
    rewritten construct stays where it was (and a failure's line is the original's)."""
    spare = before.count("\n") - after.count("\n")
    pieces = after.split(NL)
    out = pieces[0]
    for piece in pieces[1:]:
        out += ("\n" if spare > 0 else " ") + piece
        spare -= 1
    return out + "\n" * max(spare, 0)


def flat(text):
    """A text that the rewrite repeats, on one line: it must add no lines."""
    if "\n" not in text:
        return text
    if "//" in text:
        raise ValueError("a comment in a repeated argument")
    return re.sub(r"\s*\n\s*", " ", text)


class Rewriter:
    """Walks a source, handing each name outside comments and literals to `handle(name, pos)`,
    which returns (end, replacement) for a construct it rewrites, or None to keep the name."""

    def __init__(self, source):
        self.src = source

    def handle(self, name, pos):
        return None

    def rewrite(self, start, end):
        out, i = [], start
        while i < end:
            m = IDENTIFIER.search(self.src.mask, i, end)
            if not m:
                out.append(self.src.text[i:end])
                break
            out.append(self.src.text[i : m.start()])
            result = self.handle(m.group(), m.start())
            if result is None:
                out.append(m.group())
                i = m.end()
            else:
                new_end, replacement = result
                out.append(keep_lines(self.src.text[m.start() : new_end], replacement))
                i = new_end
        return "".join(out)

    def span_text(self, span):
        """An argument's text with the constructs inside it rewritten too."""
        return self.rewrite(span[0], span[1])

    def run(self):
        return self.rewrite(0, len(self.src.text))
