// The item-model contract, checked while a view test drives a model.
#pragma once
#include <QAbstractItemModel>
#include <QAbstractItemModelTester>

namespace lorvane::test {

// Checks `model` now and after every change it reports, for as long as it lives; a broken
// contract (an index out of range, a reset that lies about its rows) stops the test program
// with the tester's message.
inline void checkContract(QAbstractItemModel* model) {
    new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Fatal, model);
}

}  // namespace lorvane::test
