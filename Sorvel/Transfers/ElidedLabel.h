// A label that shortens its text in the middle to the lines it may take ("/home/ann/…/report.pdf"),
// so that the two ends of a path or title stay readable; the whole text is its tooltip.
#pragma once

#include <QLabel>

namespace sorvel::app {

class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr, int maxLines = 1);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    // The lines the text takes at the current width.
    int lineCount() const;

    QString full_;
    int maxLines_;
};

} // namespace sorvel::app
