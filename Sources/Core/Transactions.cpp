/*
 * Gives a new recipe today's date as its last day.
 */
#include "Transactions.hpp"

#include "Numbers.hpp"
#include "Today.hpp"

namespace lorvane {

Recipe::Recipe() : through(dayString(today())) {}

}  // namespace lorvane
