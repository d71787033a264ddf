// A one-line text field for paths: it keeps the whole text and, when the
// text is wider than the field, draws it shortened in the middle, so that
// the start of the path and the file name both stay visible.
#pragma once

#include <QLabel>

class ElidedLabel : public QLabel {
    Q_OBJECT

  public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};
