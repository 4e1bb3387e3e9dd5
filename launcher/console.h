// Console for "-console" and "-c": the parent's when there is one, else a new one.
#pragma once

bool attachConsole();
