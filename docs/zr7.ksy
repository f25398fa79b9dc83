meta:
  id: zr7
  title: ZR7 picture container of PLANOX
  application: PLANOX (planox, zr7)
  file-extension: zr7
  xref:
    mime: image/x-zr7
  license: CC0-1.0
  endian: le
  encoding: Shift_JIS
doc: |
  A ZR7 container holds 16-colour pictures of the 640 x 400 screen of old Japanese PCs, appended
  one after another by PLANOX: whole screens or boxes of it, differences against earlier
  pictures, and 16-colour palettes. A 40-byte header with the author's name is followed by
  entries back to back up to the end of the file; there is no count, index or checksum.

  Screen coordinates are in cells of 8 pixels: 80 columns by 400 lines. An image entry's data is
  an image stream of one- and two-byte codes that store cells of 4 plane bytes onto the screen;
  the stream is left as bytes here, since its codes act on a decoder state (see zr7-format.md
  beside this file). A difference entry is decoded like an image, on top of the screen the
  entries before it left.
doc-ref: zr7-format.md
seq:
  - id: magic
    contents: "ZR7"
  - id: reserved
    size: 5
    doc: Written as zero; no meaning.
  - id: author
    type: strz
    size: 32
    doc: The author's name given when the container was created, at most 31 bytes.
  - id: entries
    type: entry
    repeat: eos
types:
  entry:
    seq:
      - id: type
        type: u1
        enum: entry_type
      - id: body
        type:
          switch-on: type
          cases:
            'entry_type::palette': palette_entry
            'entry_type::image': image_entry
            'entry_type::difference': difference_entry
            'entry_type::image_fast': image_entry
            'entry_type::difference_fast': difference_entry
  palette_entry:
    doc: 16 colours; levels 0 to 15 from a MAG file, bytes as they are from a .rgb file.
    seq:
      - id: name
        type: strz
        size: 16
        doc: The palette source's file name, its extension in lower case.
      - id: colours
        type: rgb
        repeat: expr
        repeat-expr: 16
  image_entry:
    seq:
      - id: name
        type: strz
        size: 16
        doc: The MAG file's name, first 16 bytes; no terminator when it fills the field.
      - id: box
        type: box
      - id: len_stream
        type: u2
      - id: stream
        size: len_stream
        doc: The image stream; its last byte is the end code 0x0F.
  difference_entry:
    seq:
      - id: name
        type: strz
        size: 16
      - id: reference
        type: strz
        size: 16
        doc: A label naming the reference pictures, at most 15 bytes.
      - id: box
        type: box
      - id: len_stream
        type: u2
      - id: stream
        size: len_stream
  box:
    doc: Columns (8 pixels each, 0 to 79) and lines (0 to 399), both corners included.
    seq:
      - id: x1
        type: u2
      - id: y1
        type: u2
      - id: x2
        type: u2
      - id: y2
        type: u2
  rgb:
    seq:
      - id: red
        type: u1
      - id: green
        type: u1
      - id: blue
        type: u1
enums:
  entry_type:
    0: palette
    1: image
    2: difference
    3: image_fast
    4: difference_fast
