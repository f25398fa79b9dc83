// planox._core: the calls the Python package is built on. Bytes in, plain values out; the
// package (python/planox) checks the arguments' types and turns these values into its objects
// and Pillow images.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "common/file_names.h"
#include "common/text_encoding.h"
#include "container/entry_walk.h"
#include "export/picture_to_mag.h"
#include "common/file_handle.h"
#include "inspect/container_fault.h"
#include "inspect/entry_index.h"
#include "inspect/entry_types.h"
#include "inspect/screen_colours.h"
#include "inspect/screen_picture.h"
#include "inspect/screen_player.h"
#include "inspect/walk_fault.h"
#include "python/mag_view.h"
#include "python/run_in_memory.h"

namespace py = pybind11;
using namespace planox;

namespace {

// The core's refusals; the package gives it its public name.
PyObject* refused_error = nullptr;

[[noreturn]] void refuse(const std::string& why) {
    PyErr_SetString(refused_error, why.c_str());
    throw py::error_already_set();
}

std::span<const uint8_t> as_span(std::string_view bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

py::bytes as_bytes(std::span<const uint8_t> bytes) {
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A zero-padded text field: its bytes before the first zero, and their text.
py::tuple field(std::span<const uint8_t> bytes) {
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    const std::span<const uint8_t> text(bytes.begin(), end);
    return py::make_tuple(as_bytes(text), sjis_to_utf8({reinterpret_cast<const char*>(text.data()), text.size()}));
}

py::bytes palette_bytes(const std::vector<Rgb>& palette) {
    std::string bytes;
    for (const Rgb& c : palette) bytes.append(reinterpret_cast<const char*>(c.data()), c.size());
    return py::bytes(bytes);
}

py::object fault_dict(const std::optional<ContainerFault>& fault) {
    if (!fault) return py::none();
    py::dict d;
    const bool header = header_refused(fault->walk);
    d["kind"] = header ? "header" : "entry";
    d["index"] = header ? py::object(py::none()) : py::object(py::int_(fault->index));
    d["offset"] = header ? 0 : fault->offset;
    d["problem"] = fault_problem(*fault);
    d["text"] = fault_line(*fault);
    return d;
}

py::dict read_container(std::string_view data) {
    const std::span<const uint8_t> file = as_span(data);
    ContainerWalk walk;
    std::optional<ContainerFault> fault;
    {
        py::gil_scoped_release unlocked;
        walk = walk_container(file);
        fault = check_container(*index_of_bytes(file)).fault;
    }
    py::list entries;
    for (size_t i = 0; i < walk.entries.size(); ++i) {
        const ContainerEntry& e = walk.entries[i];
        const bool image = is_image_entry(e.type);
        py::dict d;
        d["index"] = i + 1;
        d["offset"] = e.offset;
        d["type"] = e.type;
        d["type_name"] = entry_type_name(e.type);
        d["length"] = e.length;
        d["size"] = image ? e.data.size() : 0;
        if (image) {
            d["box"] = py::make_tuple(e.x1, e.y1, e.x2, e.y2);
            d["pixels"] = py::make_tuple(e.x1 * 8, e.y1, e.x2 * 8 + 7, e.y2);
        } else {
            d["box"] = py::none();
            d["pixels"] = py::none();
        }
        d["name"] = field(e.name);
        d["reference"] = e.reference.empty() ? py::object(py::none()) : py::object(field(e.reference));
        d["palette"] = image ? py::object(py::none()) : py::object(as_bytes(e.data.first(PALETTE_BYTES)));
        entries.append(std::move(d));
    }
    py::dict result;
    result["size"] = file.size();
    result["author"] = file.size() >= HEADER_BYTES && !header_refused(walk.status)
                           ? py::object(field(file.subspan(AUTHOR_OFFSET, HEADER_BYTES - AUTHOR_OFFSET)))
                           : py::object(py::none());
    result["entries"] = std::move(entries);
    result["fault"] = fault_dict(fault);
    return result;
}

// A bytes object of `size` bytes for the core to fill: the pixels go straight into it.
py::bytes bytes_to_fill(size_t size, uint8_t*& at) {
    PyObject* made = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
    if (!made) throw py::error_already_set();
    at = reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(made));
    return py::reinterpret_steal<py::bytes>(made);
}

// The working screen the decodes draw on, kept from call to call.
WorkingImage reused_screen() {
    thread_local std::vector<uint8_t> screen(IMAGE_BYTES);
    return WorkingImage(screen.data(), IMAGE_BYTES);
}

// A container kept for stepping through it: a step forward replays only the entries between, a
// step back starts over. Its bytes are held in memory, or read from a file as the steps need
// them, one entry at a time, so that a container of any size is stepped through in little memory.
class Player {
public:
    explicit Player(std::string_view data) : bytes_(data.begin(), data.end()) {
        start(index_of_bytes(bytes_));
    }

    // `fd` is the caller's; the player reads through a descriptor of its own, opened anew on the
    // same file, so the caller's file position is left alone.
    explicit Player(int fd) : file_("/proc/self/fd/" + std::to_string(fd), O_RDONLY | O_CLOEXEC) {
        struct stat info {};
        if (file_.fd() < 0 || ::fstat(file_.fd(), &info) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot read the container");
        start(index_of_file(file_.fd(), static_cast<uint64_t>(info.st_size)));
    }

    size_t entries() const { return count_; }
    py::object fault() const { return fault_dict(fault_); }
    // The number of the damaged image entry the replay stops at, or 0: a fault of the walk lies
    // past the whole entries, which all draw.
    size_t damaged_entry() const { return fault_ && fault_->walk == WalkStatus::ok ? fault_->index : 0; }
    py::object header_refusal() const { return header_refusal_ ? py::object(py::str(*header_refusal_)) : py::none(); }

    // The screen after entry `entry`: (indices, 48 palette bytes, where the colours came from,
    // that palette entry's number). Colours: `levels` (48 bytes as a palette entry stores them),
    // else `colours` (48 bytes of 8-bit levels), else palette entry `palette_entry`, else the
    // rule of the container.
    py::tuple render(size_t entry, size_t palette_entry, std::optional<std::string> colours, std::optional<std::string> levels) {
        if (header_refusal_) refuse(*header_refusal_);
        const size_t count = count_;
        if (entry > count) refuse(asked_for_line(entry, count, !walk_ok_));
        std::optional<Palette> chosen_levels;
        if (palette_entry && !(chosen_levels = palette_of(palette_entry))) refuse(not_a_palette_line(palette_entry));
        if (size_t damaged = damaged_entry(); damaged && entry >= damaged) refuse(fault_line(*fault_));
        for (const std::optional<std::string>& given : {colours, levels})
            if (given && given->size() != PALETTE_BYTES) throw py::value_error("a palette is 48 bytes: 16 colours of red, green, blue");

        uint8_t* at = nullptr;
        py::bytes pixels = bytes_to_fill(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_LINES, at);
        ScreenColours chosen;
        {
            py::gil_scoped_release unlocked;
            // Two threads may share a player; its steps are taken one at a time.
            std::lock_guard<std::mutex> one_at_a_time(stepping_);
            player_->seek(entry);
            screen_picture_into(player_->screen(), {at, static_cast<size_t>(SCREEN_WIDTH) * SCREEN_LINES});
            chosen = player_->colours();
        }
        std::string source = chosen.source == ColourSource::in_force ? "in force"
                             : chosen.source == ColourSource::first  ? "first"
                                                                     : "grey";
        size_t source_entry = chosen.entry;
        std::vector<Rgb> palette = chosen.palette;
        if (levels) {
            palette = palette_from_entry(as_span(*levels));
            source = "given";
            source_entry = 0;
        } else if (colours) {
            palette.clear();
            for (size_t k = 0; k < PALETTE_BYTES; k += 3)
                palette.push_back({static_cast<uint8_t>((*colours)[k]), static_cast<uint8_t>((*colours)[k + 1]),
                                   static_cast<uint8_t>((*colours)[k + 2])});
            source = "given";
            source_entry = 0;
        } else if (chosen_levels) {
            palette = palette_from_entry(*chosen_levels);
            source = "chosen";
            source_entry = palette_entry;
        }
        return py::make_tuple(pixels, palette_bytes(palette), source, source_entry);
    }

private:
    // The one walk indexes the entries, one replay finds the first fault.
    void start(std::unique_ptr<EntryIndex> index) {
        py::gil_scoped_release unlocked;
        index_ = std::move(index);
        if (const auto& stop = index_->stop(); stop && stop->index == 0) {
            header_refusal_ = stop->problem;
            fault_ = ContainerFault{0, 0, stop->status, stop->problem};
            return;
        }
        count_ = index_->entries();
        walk_ok_ = !index_->stop().has_value();
        fault_ = check_container(*index_).fault;
        player_ = std::make_unique<ScreenPlayer>(*index_);
    }

    // The 48 bytes of palette entry `index` (from 1), or nothing when that entry is no palette.
    std::optional<Palette> palette_of(size_t index) const {
        if (index > count_ || index_->type(index) != ENTRY_PALETTE) return std::nullopt;
        WalkStatus status = WalkStatus::ok;
        const std::optional<ContainerEntry> e = index_->entry(index, true, status);
        if (!e || e->data.size() < PALETTE_BYTES) return std::nullopt;
        Palette levels{};
        std::copy_n(e->data.begin(), PALETTE_BYTES, levels.begin());
        return levels;
    }

    std::vector<uint8_t> bytes_;  // the container, when it was given as bytes
    FileHandle file_;             // the container's own descriptor, when it is read from its file
    std::unique_ptr<EntryIndex> index_;
    size_t count_ = 0;
    bool walk_ok_ = true;
    std::optional<std::string> header_refusal_;
    std::optional<ContainerFault> fault_;
    std::unique_ptr<ScreenPlayer> player_;
    std::mutex stepping_;
};

py::dict decode_mag(std::string_view first, std::optional<std::string_view> second) {
    python::MagView view;
    const WorkingImage screen = reused_screen();
    {
        py::gil_scoped_release unlocked;
        std::optional<std::span<const uint8_t>> second_file;
        if (second) second_file = as_span(*second);
        view = python::view_mag(as_span(first), second_file, screen);
    }
    if (view.refusal) refuse((second ? (view.refused_file ? "second file: " : "first file: ") : std::string()) + *view.refusal);
    const uint32_t width = view.box.x2 - view.box.x1 + 1, height = view.box.y2 - view.box.y1 + 1;
    uint8_t* at = nullptr;
    py::bytes pixels = bytes_to_fill(static_cast<size_t>(width) * height, at);
    if (!view.pixels.empty()) {
        std::copy(view.pixels.begin(), view.pixels.end(), at);
    } else {
        py::gil_scoped_release unlocked;
        python::copy_rect(screen, view.box, {at, static_cast<size_t>(width) * height});
    }
    py::dict d;
    d["width"] = width;
    d["height"] = height;
    d["x"] = view.box.x1;
    d["y"] = view.box.y1;
    d["pixels"] = pixels;
    d["palette"] = palette_bytes(view.palette);
    d["pixel_height"] = view.pixel_height;
    const MagInfo& info = view.first;
    auto text = [&](MagTextRange r) { return field(as_span(first).subspan(r.from, r.to - r.from)); };
    d["machine"] = text(info.machine);
    d["user"] = text(info.user);
    d["comment"] = text(info.comment);
    d["mode"] = view.mode;
    return d;
}

py::tuple run(std::vector<std::string> arguments, std::vector<python::NamedFile> files, std::optional<std::string> author) {
    python::RunRequest request{std::move(arguments), std::move(files), std::move(author)};
    for (const python::NamedFile& file : request.files)
        if (auto why = python::unplaceable_name(file.first)) throw py::value_error(*why);
    std::optional<python::RunOutcome> outcome;
    {
        py::gil_scoped_release unlocked;
        outcome = python::run_in_memory(request, [] {
            py::gil_scoped_acquire locked;
            return PyErr_CheckSignals() != 0;
        });
    }
    if (!outcome) throw py::error_already_set();  // the signal's exception (KeyboardInterrupt)
    py::list out_files;
    for (const python::NamedFile& file : outcome->files) out_files.append(py::make_tuple(py::bytes(file.first), py::bytes(file.second)));
    return py::make_tuple(outcome->status, py::bytes(outcome->out), py::bytes(outcome->err), out_files);
}

// A picture made into MAG bytes as zr7 png2mag makes it. `kind` "P": one index a pixel, every
// one below `colours`, and `palette` of 8-bit levels, taken index for index; "RGBA": four bytes
// a pixel, reduced. Returns (MAG bytes, the colours of a
// reduced picture or None, its mean squared error).
py::tuple encode_mag(const std::string& kind, uint32_t width, uint32_t height, std::string_view pixels,
                     std::string_view palette, uint16_t at_x, uint16_t at_y, int colours, bool dither, bool crop) {
    using namespace planox::exports;
    if (colours < MIN_COLOURS || colours > MAX_COLOURS)
        throw py::value_error("colors takes a number from 2 to 16, not " + std::to_string(colours));
    const PictureToMagOptions options{at_x, at_y, colours, dither, crop};
    const bool indexed = kind == "P";
    if (pixels.size() != static_cast<size_t>(width) * height * (indexed ? 1 : RGBA_PIXEL_BYTES))
        throw py::value_error("the pixels do not fill a " + std::to_string(width) + " x " + std::to_string(height) +
                              " picture");
    // Refusals of the picture before it is made, in png2mag's words.
    if (!crop)
        if (std::optional<std::string> refusal = uncut_size_refusal(width, height, indexed))
            refuse(*refusal + ", or crop=True cuts it");
    if (!indexed && crop && (width > MAX_CROP_SOURCE || height > MAX_CROP_SOURCE))
        refuse("the picture is " + std::to_string(width) + " x " + std::to_string(height) +
               "; one to cut may be at most 8192 x 8192");
    IndexedImage picture{width, height, std::vector<uint8_t>(pixels.begin(), pixels.end()), {}};
    if (indexed && !uses_indices_below(picture, colours))
        refuse("a picture taken index for index uses only indices below " + std::to_string(colours));
    PictureToMag made;
    {
        py::gil_scoped_release unlocked;
        if (indexed) {
            for (size_t k = 0; k + 2 < palette.size(); k += 3)
                picture.palette.push_back({static_cast<uint8_t>(palette[k]), static_cast<uint8_t>(palette[k + 1]),
                                           static_cast<uint8_t>(palette[k + 2])});
            made = indexed_to_mag(std::move(picture), options);
        } else {
            made = rgba_to_mag(RgbaImage{width, height, std::move(picture.pixels)}, options);
        }
    }
    if (made.status == PictureToMagStatus::out_of_memory) throw std::bad_alloc();
    if (made.status != PictureToMagStatus::ok) refuse(made.error);
    std::vector<uint8_t> bytes;
    {
        py::gil_scoped_release unlocked;
        bytes = write_mag(made.picture);
    }
    return py::make_tuple(as_bytes(bytes), made.colours ? py::object(py::int_(*made.colours)) : py::object(py::none()),
                          made.mean_squared_error);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The PLANOX core: the container walk and replay, the MAG load and planox itself.";
    refused_error = PyErr_NewExceptionWithDoc("planox.RefusedError",
                                              "A file the core refuses, with its reason in the core's words.",
                                              PyExc_ValueError, nullptr);
    m.attr("RefusedError") = py::handle(refused_error);
    // A run directory that cannot be made, a child that cannot start: the system's reason.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const std::system_error& e) {
            errno = e.code().value();
            PyErr_SetFromErrnoWithFilename(PyExc_OSError, e.what());
        }
    });

    m.def("read_container", &read_container, py::arg("data"));
    m.def("decode_mag", &decode_mag, py::arg("first"), py::arg("second") = py::none());
    m.def("encode_mag", &encode_mag, py::arg("kind"), py::arg("width"), py::arg("height"), py::arg("pixels"),
          py::arg("palette"), py::arg("at_x"), py::arg("at_y"), py::arg("colours"), py::arg("dither"), py::arg("crop"));
    m.def("run", &run, py::arg("arguments"), py::arg("files"), py::arg("author") = py::none());
    m.def("ram_directory", &python::ram_directory);
    m.def(
        "mag_names",
        [](std::string_view argument) {
            const FormedNames names = form_file_names(argument, MAG_EXTENSION);
            return py::make_tuple(py::bytes(names.first),
                                  names.second.empty() ? py::object(py::none()) : py::object(py::bytes(names.second)));
        },
        py::arg("argument"));
    m.def(
        "sjis_text", [](std::string_view bytes) { return sjis_to_utf8(bytes); }, py::arg("data"));
    m.def(
        "palette_colours", [](std::string_view levels) { return palette_bytes(palette_from_entry(as_span(levels))); },
        py::arg("levels"));

    py::class_<Player>(m, "Player")
        .def(py::init<std::string_view>(), py::arg("data"))
        .def_static(
            "of_file", [](int fd) { return std::make_unique<Player>(fd); }, py::arg("fd"))
        .def_property_readonly("entries", &Player::entries)
        .def_property_readonly("fault", &Player::fault)
        .def_property_readonly("damaged_entry", &Player::damaged_entry)
        .def_property_readonly("header_refusal", &Player::header_refusal)
        .def("render", &Player::render, py::arg("entry"), py::arg("palette_entry") = 0, py::arg("colours") = py::none(),
             py::arg("levels") = py::none());
}
