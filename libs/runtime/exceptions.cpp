/*
 * Classifies and describes exceptions by rethrowing them and catching by type, so the pointer
 * passed in must not be null.
 */
#include "runtime/exceptions.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/multiple_exceptions.hpp>
#include <boost/system/system_error.hpp>

namespace runtime {

bool is_cancellation(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const boost::system::system_error& e) {
    return e.code() == boost::asio::error::operation_aborted;
  } catch (const boost::asio::multiple_exceptions& e) {
    // `a || b` cancelled: both halves unwound and the first one is wrapped.
    return e.first_exception() && is_cancellation(e.first_exception());
  } catch (...) {
    // Any other type, including one not derived from std::exception, counts as a real failure.
    return false;
  }
}

void rethrow_if_cancellation() {
  // Null outside a catch block, in which case the call does nothing.
  std::exception_ptr caught = std::current_exception();
  if (caught && is_cancellation(caught)) std::rethrow_exception(caught);
}

std::string describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace runtime
