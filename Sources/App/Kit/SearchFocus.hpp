#pragma once
#include <QObject>

namespace lorvane {

// A focus binding: the window asks for the Rank page's search field to take the keyboard
// focus (Find); the view holding the field takes it when asked, and at once when the request
// was made before the view existed (pending()).
class SearchFocus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void request() {
        pending_ = true;
        Q_EMIT requested();
    }
    // Called by the view that took the focus.
    void taken() { pending_ = false; }
    bool pending() const { return pending_; }

Q_SIGNALS:
    void requested();

private:
    bool pending_ = false;
};

}  // namespace lorvane
