#pragma once
// S19 loading: only S1 records (data at a 16-bit address) count; every other
// or malformed line is skipped without a word, as a downloader of old files must.
#include <QByteArray>
#include <QString>

#include "mvload/errors.h"
#include "mvload/t64k.h"

// Longest line parsed at once; a longer physical line is cut into such pieces.
constexpr int S19MaxLine = 255;

// Writes one record's data into the image, or raises ES19Error.
void ParseS19Line(T64k& image, const QByteArray& line);
// Clears the image and loads every line of the file; raises ES19Error
// "Cannot Open File: NAME" or "File Read Error".
void S19Load(T64k& image, const QString& fileName);
