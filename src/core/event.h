#pragma once
// Event descriptors: counting wake-ups between threads (eventfd, semaphore mode).

// The descriptor, or -1.
int Event_CreateFd();
// Waits until the counter is above 0 and takes 1; 0, or -1 (logged).
int Event_Read(int fd);
// Adds 1; 0, or -1 (logged).
int Event_Write(int fd);
