#pragma once
// Removes and deletes at once every item of a layout, with the widgets and nested layouts it holds.
#include <QLayout>

namespace sarvel::app {

void clearLayout(QLayout* layout);

}  // namespace sarvel::app
