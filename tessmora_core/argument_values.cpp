// A tuple of exact small ints, as nearly every call passes, is read in
// place; any other sequence is copied into a tuple first, since an item's
// __index__ may change a list while it is read, and any other integer goes
// through __index__.
#include "argument_values.h"

#include <algorithm>

namespace tessmora {

namespace {

// The items of a sequence of `first` to `last` items, held while read.
class Items {
public:
    ~Items()
    {
        Py_XDECREF(held_);
    }

    // -1 with TypeError naming `expected` when `object` is no sequence of
    // first..last items.
    int
    take(PyObject *object, Py_ssize_t first, Py_ssize_t last,
         const Subject &subject, const char *expected)
    {
        if (PyTuple_CheckExact(object)) {
            held_ = Py_NewRef(object);
        }
        else if (PyUnicode_Check(object) || PyBytes_Check(object) ||
                 (held_ = PySequence_Tuple(object)) == nullptr) {
            PyErr_Clear();
            return raise_about(PyExc_TypeError, subject, "expected %s, got %T",
                               expected, object);
        }
        count_ = PyTuple_GET_SIZE(held_);
        if (count_ < first || count_ > last) {
            return raise_about(PyExc_TypeError, subject,
                               "expected %s, got %zd items", expected, count_);
        }
        return 0;
    }

    Py_ssize_t
    count() const
    {
        return count_;
    }

    PyObject *
    operator[](Py_ssize_t i) const
    {
        return PyTuple_GET_ITEM(held_, i);
    }

private:
    PyObject *held_ = nullptr;
    Py_ssize_t count_ = 0;
};

// The integer's value, limited to [low, high]: *clamped says whether it
// lay outside.  -1 with TypeError when it is no integer.
int
limited_integer(PyObject *object, std::int64_t low, std::int64_t high,
                const Subject &subject, const char *what, std::int64_t *value,
                bool *clamped)
{
    long long wide;
    int overflow = 0;
    if (PyLong_CheckExact(object) &&
        PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject *>(object))) {
        wide = PyUnstable_Long_CompactValue(
            reinterpret_cast<PyLongObject *>(object));
    }
    else {
        PyObject *index = PyNumber_Index(object);
        if (index == nullptr) {
            if (!PyErr_ExceptionMatches(PyExc_TypeError)) {
                return -1;
            }
            PyErr_Clear();
            return raise_about(PyExc_TypeError, subject,
                               "%s must be an integer, not %T", what, object);
        }
        wide = PyLong_AsLongLongAndOverflow(index, &overflow);
        Py_DECREF(index);
        if (wide == -1 && PyErr_Occurred()) {
            return -1;
        }
    }
    const std::int64_t limited =
        overflow != 0 ? (overflow < 0 ? low : high)
                      : std::clamp<std::int64_t>(wide, low, high);
    *clamped = overflow != 0 || limited != wide;
    *value = limited;
    return 0;
}

// An integer 0..255; ValueError naming the whole argument otherwise.
int
byte_value(PyObject *object, PyObject *whole, const Subject &subject,
           const char *what, const char *expected, std::int32_t *value)
{
    std::int64_t wide;
    bool clamped;
    if (limited_integer(object, 0, 255, subject, what, &wide, &clamped) < 0) {
        return -1;
    }
    if (clamped) {
        return raise_about(PyExc_ValueError, subject, "expected %s, got %R",
                           expected, whole);
    }
    *value = static_cast<std::int32_t>(wide);
    return 0;
}

int
coordinate(PyObject *object, const Subject &subject, const char *what,
           std::int64_t *value)
{
    bool clamped;
    return limited_integer(object, -farthest_position, farthest_position,
                           subject, what, value, &clamped);
}

// An exact int of one digit, as nearly every coordinate is, limited as
// coordinate() limits it; false for anything else.
bool
small_coordinate(PyObject *object, std::int64_t *value)
{
    if (!PyLong_CheckExact(object) ||
        !PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject *>(object))) {
        return false;
    }
    *value = std::clamp<std::int64_t>(
        PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject *>(object)),
        -farthest_position, farthest_position);
    return true;
}

}  // namespace

int
convert_position(PyObject *object, const Subject &subject, Position *position)
{
    *position = Position{0, 0};
    if (object == nullptr) {
        return 0;
    }
    // A batch reads one position an item: an exact pair of small ints is
    // read here without the general path, which gives it the same values.
    if (PyTuple_CheckExact(object) && PyTuple_GET_SIZE(object) == 2 &&
        small_coordinate(PyTuple_GET_ITEM(object, 0), &position->x) &&
        small_coordinate(PyTuple_GET_ITEM(object, 1), &position->y)) {
        return 0;
    }
    Items items;
    if (items.take(object, 2, 2, subject, "an (x, y) pair of integers") < 0 ||
        coordinate(items[0], subject, "x", &position->x) < 0 ||
        coordinate(items[1], subject, "y", &position->y) < 0) {
        return -1;
    }
    return 0;
}

int
convert_source_region(PyObject *object, const Subject &subject,
                      SourceRegion *region)
{
    *region = SourceRegion{};
    if (object == nullptr) {
        return 0;
    }
    const char *expected =
        "a (left, top) corner or a (left, top, right, bottom) box";
    Items items;
    if (items.take(object, 2, 4, subject, expected) < 0) {
        return -1;
    }
    if (items.count() == 3) {
        return raise_about(PyExc_TypeError, subject,
                           "expected %s, got 3 items", expected);
    }
    region->is_box = items.count() == 4;
    const char *names[] = {"left", "top", "right", "bottom"};
    std::int64_t *values[] = {&region->left, &region->top, &region->right,
                              &region->bottom};
    for (Py_ssize_t i = 0; i < items.count(); ++i) {
        if (coordinate(items[i], subject, names[i], values[i]) < 0) {
            return -1;
        }
    }
    return 0;
}

int
convert_colour(PyObject *object, const Subject &subject, Colour *colour)
{
    const char *expected = "(red, green, blue), each 0..255";
    Items items;
    if (items.take(object, 3, 3, subject, expected) < 0 ||
        byte_value(items[0], object, subject, "red", expected, &colour->red) <
            0 ||
        byte_value(items[1], object, subject, "green", expected,
                   &colour->green) < 0 ||
        byte_value(items[2], object, subject, "blue", expected,
                   &colour->blue) < 0) {
        return -1;
    }
    return 0;
}

int
convert_alpha(PyObject *object, const Subject &subject, std::int32_t *alpha)
{
    *alpha = 255;
    if (object == nullptr) {
        return 0;
    }
    return byte_value(object, object, subject, "alpha", "an integer 0..255",
                      alpha);
}

int
convert_paint(PyObject *colour, PyObject *alpha, Paint *paint)
{
    if (convert_colour(colour, {"colour"}, &paint->colour) < 0 ||
        convert_alpha(alpha, {"alpha"}, &paint->alpha) < 0) {
        return -1;
    }
    return 0;
}

}  // namespace tessmora
