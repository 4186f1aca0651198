// What a piece of work writes on standard error, for tests of the one-line messages of failed
// decodes.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>

// What `work` writes on standard error.
inline std::string ErrorsOf(const std::function<void()>& work)
{
    fflush(stderr);
    FILE* capture = tmpfile();
    int saved = dup(2);
    dup2(fileno(capture), 2);
    work();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    rewind(capture);
    char buffer[512];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, capture)) > 0)
        text.append(buffer, count);
    fclose(capture);
    return text;
}
