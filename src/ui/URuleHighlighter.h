// Syntax colouring by patterns: what each pattern matches in a line takes its format, the patterns
// applied in the order they were added, so a later one wins where two overlap.
#pragma once

#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <utility>
#include <vector>

namespace corvessa {

class TRuleHighlighter : public QSyntaxHighlighter {
public:
    explicit TRuleHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

protected:
    void AddRule(const QString& pattern, Qt::GlobalColor colour, bool bold = false, bool italic = false,
                 QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption);
    void highlightBlock(const QString& text) override;

private:
    std::vector<std::pair<QRegularExpression, QTextCharFormat>> Rules_;
};

} // namespace corvessa
